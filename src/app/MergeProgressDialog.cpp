// The progress dialog of a long merge: when it appears, where, what it
// shows, and how cancelling reaches the merge.
#include "app/MergeProgressDialog.h"

#include "app/WindowPlacement.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QLocale>
#include <QProgressDialog>
#include <QPushButton>
#include <QScreen>

#include <algorithm>

namespace plyndra {

namespace {

constexpr int kBarSteps = 1000;

} // namespace

MergeProgressDialog::MergeProgressDialog(QWidget *parent, std::function<void()> onReport)
    : m_parent(parent), m_onReport(std::move(onReport)) {
    m_running.start();
}

MergeProgressDialog::~MergeProgressDialog() = default;

QString MergeProgressDialog::labelText() const {
    const QLocale locale;
    return labelTextFor(filesDone(), locale.formattedDataSize(bytesRead()),
                        locale.formattedDataSize(byteCount()));
}

QString MergeProgressDialog::labelTextFor(std::int64_t filesDone, const QString &bytesRead,
                                          const QString &byteCount) const {
    return QStringLiteral("已完成 %1 / %2 个文件，已读取 %3 / %4")
        .arg(filesDone)
        .arg(fileCount())
        .arg(bytesRead, byteCount);
}

QString MergeProgressDialog::widestLabelText() const {
    // A size text is widest with four digits before the decimal mark; which
    // unit is widest depends on the locale's names and the font.
    const QLocale locale;
    const QFontMetrics metrics(m_dialog->font());
    QString widestSize;
    for (std::int64_t bytes = 1000; bytes < (std::int64_t(1) << 52); bytes *= 1024) {
        const QString size = locale.formattedDataSize(bytes);
        if (metrics.horizontalAdvance(size) > metrics.horizontalAdvance(widestSize))
            widestSize = size;
    }
    return labelTextFor(fileCount(), widestSize, widestSize);
}

void MergeProgressDialog::showDialog() {
    // Made with its cancel button: a second one given later would leave the
    // dialog with two Escape shortcuts (Qt keeps the first button's), and a
    // key bound twice does nothing when pressed for real.
    m_dialog = std::make_unique<QProgressDialog>(QString(), QStringLiteral("取消"), 0, kBarSteps,
                                                 m_parent);
    m_dialog->setObjectName(QStringLiteral("mergeProgressDialog"));
    m_dialog->setWindowTitle(QStringLiteral("正在合并"));
    // Enter must not cancel: it is the key that started the merge, and
    // a second press may still be waiting when the dialog appears.
    if (auto *cancel = m_dialog->findChild<QPushButton *>()) {
        cancel->setAutoDefault(false);
        cancel->setDefault(false);
    }
    m_dialog->setWindowModality(Qt::ApplicationModal);
    m_dialog->setAutoClose(false);
    m_dialog->setAutoReset(false);
    m_dialog->setMinimumDuration(0);
    // The cancel button, Escape and closing the dialog all cancel.
    QObject::connect(m_dialog.get(), &QProgressDialog::canceled, [this] { m_cancelled = true; });
    QObject::connect(m_dialog.get(), &QDialog::rejected, [this] { m_cancelled = true; });

    // The size is settled before the dialog is shown, wide enough for any
    // figures, so that it never changes on the screen: a window resized while
    // the window manager is still taking it in can land in the screen's
    // corner.
    m_dialog->setLabelText(widestLabelText());
    m_dialog->adjustSize();
    m_dialog->setFixedSize(m_dialog->size());
    if (m_parent != nullptr)
        placeOnParent();
    m_dialog->show();
}

void MergeProgressDialog::placeOnParent() {
    // Placed by its client area, centred on the parent's: a window manager
    // frames both alike, and Qt may not know the parent's frame yet (nor
    // ever the dialog's before it is shown). A window given its geometry
    // before it is shown keeps that client area on the screen.
    const QScreen *screen = m_parent->screen();
    const QRect parentClient = m_parent->geometry();
    const QRect available = screen != nullptr ? screen->availableGeometry() : parentClient;
    m_dialog->setGeometry(
        QRect(centredOnOwner(parentClient, m_dialog->size(), available), m_dialog->size()));
}

void MergeProgressDialog::changed() {
    if (m_onReport)
        m_onReport();
    if (m_cancelled)
        throw MergeCancelled();
    if (m_dialog == nullptr) {
        if (m_running.elapsed() < kShowAfter.count())
            return;
        showDialog();
    } else if (m_sinceUpdate.isValid() && m_sinceUpdate.elapsed() < kUpdateEvery.count()) {
        return;
    }
    m_sinceUpdate.start();
    const double done = byteCount() > 0
                            ? double(std::min(bytesRead(), byteCount())) / double(byteCount())
                        : fileCount() > 0 ? double(filesDone()) / double(fileCount())
                                          : 0.0;
    m_dialog->setLabelText(labelText());
    m_dialog->setValue(static_cast<int>(done * kBarSteps));
    QCoreApplication::processEvents();
    if (m_cancelled)
        throw MergeCancelled();
}

} // namespace plyndra
