#pragma once
// A real main window over a settings file in a fresh temporary folder, with
// helpers to reach its controls, drop files on it and read its rows.

#include "app/MainWindow.h"
#include "filelist/FileListModel.h"
#include "tests/support/TestFiles.h"
#include "widgets/FileListView.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <initializer_list>
#include <memory>
#include <optional>
#include <utility>

/// Receives the URLs of one scheme that the desktop is asked to open, in
/// place of the desktop, for as long as it lives.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    explicit UrlRecorder(QString scheme) : m_scheme(std::move(scheme)) {
        QDesktopServices::setUrlHandler(m_scheme, this, "open");
    }
    ~UrlRecorder() override { QDesktopServices::unsetUrlHandler(m_scheme); }

    QList<QUrl> urls;
public Q_SLOTS:
    void open(const QUrl &url) { urls.append(url); }

private:
    QString m_scheme;
};

class WindowFixture {
public:
    /// What stands where the settings file goes.
    enum class SettingsFile { File, Unusable };

    /// Writes `ini` as Config.ini (none when nullopt), then builds the window
    /// over it. SettingsFile::Unusable puts a folder there instead, so that
    /// every read and every write of the settings fails.
    explicit WindowFixture(const std::optional<QByteArray> &ini = std::nullopt,
                           SettingsFile settings = SettingsFile::File) {
        if (settings == SettingsFile::Unusable)
            QDir().mkpath(iniPath());
        if (ini) {
            QFile file(iniPath());
            if (file.open(QIODevice::WriteOnly))
                file.write(*ini);
        }
        m_window = std::make_unique<plyndra::MainWindow>(plyndra::Settings(iniPath()));
    }
    WindowFixture(const WindowFixture &) = delete;
    WindowFixture &operator=(const WindowFixture &) = delete;

    plyndra::MainWindow &window() const { return *m_window; }
    plyndra::FileListView *listView() const { return control<plyndra::FileListView>("fileList"); }
    /// The rows the window shows.
    const plyndra::FileListModel &files() const {
        return *qobject_cast<const plyndra::FileListModel *>(listView()->model());
    }

    template <class T> T *control(const char *name) const {
        auto *found = m_window->findChild<T *>(QLatin1StringView(name));
        if (found == nullptr)
            qFatal("no control %s", name);
        return found;
    }

    QString iniPath() const { return m_dir.filePath(QStringLiteral("Config.ini")); }
    /// The settings file's bytes; nullopt when it does not exist.
    std::optional<QByteArray> iniBytes() const {
        QFile file(iniPath());
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        return file.readAll();
    }

    /// Creates `relative` (a file with `bytes`) in the temporary folder and
    /// returns its native path.
    QString makeFile(const QString &relative, const QByteArray &bytes = {}) const {
        const QString path = m_dir.filePath(relative);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(bytes);
        return QDir::toNativeSeparators(path);
    }
    QString makeFolder(const QString &relative) const {
        const QString path = m_dir.filePath(relative);
        QDir().mkpath(path);
        return QDir::toNativeSeparators(path);
    }
    QString folder() const { return QDir::toNativeSeparators(m_dir.path()) + QDir::separator(); }

    /// Drags `paths` over `target` (the window when null) and drops them
    /// there, as a file manager would. True when the drop was taken.
    bool drop(const QStringList &paths, QWidget *target = nullptr) const {
        QList<QUrl> urls;
        for (const QString &path : paths)
            urls.append(QUrl::fromLocalFile(path));
        auto mime = std::make_unique<QMimeData>();
        mime->setUrls(urls);
        return dropMime(mime.get(), target);
    }
    bool dropMime(QMimeData *mime, QWidget *target = nullptr) const {
        QWidget *to = target != nullptr ? target : m_window.get();
        const QPoint at = to->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, mime, Qt::LeftButton,
                              Qt::NoModifier);
        QApplication::sendEvent(to, &enter);
        if (!enter.isAccepted())
            return false;
        QDropEvent dropped(at, Qt::CopyAction | Qt::MoveAction, mime, Qt::LeftButton,
                           Qt::NoModifier);
        QApplication::sendEvent(to, &dropped);
        return dropped.isAccepted() && dropped.dropAction() == Qt::CopyAction;
    }

    /// The rows as "number|name|size|folder".
    QStringList rows() const {
        QStringList out;
        for (const plyndra::FileEntry &entry : files().entries()) {
            out.append(QString::number(entry.number) + QLatin1Char('|') + entry.name +
                       QLatin1Char('|') + entry.sizeText + QLatin1Char('|') + entry.folder);
        }
        return out;
    }
    /// The names, top to bottom.
    QStringList names() const {
        QStringList out;
        for (const plyndra::FileEntry &entry : files().entries())
            out.append(entry.name);
        return out;
    }
    /// The numbers, top to bottom.
    QStringList numbers() const {
        QStringList out;
        for (const plyndra::FileEntry &entry : files().entries())
            out.append(QString::number(entry.number));
        return out;
    }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<plyndra::MainWindow> m_window;
};
