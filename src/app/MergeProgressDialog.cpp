// The progress dialog of a long merge: when it appears, what it shows, and
// how cancelling reaches the merge.
#include "app/MergeProgressDialog.h"

#include <QCoreApplication>
#include <QLocale>
#include <QProgressDialog>
#include <QPushButton>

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
    return QStringLiteral("已完成 %1 / %2 个文件，已读取 %3 / %4")
        .arg(filesDone())
        .arg(fileCount())
        .arg(locale.formattedDataSize(bytesRead()), locale.formattedDataSize(byteCount()));
}

void MergeProgressDialog::changed() {
    if (m_onReport)
        m_onReport();
    if (m_cancelled)
        throw MergeCancelled();
    if (m_dialog == nullptr) {
        if (m_running.elapsed() < kShowAfter.count())
            return;
        m_dialog = std::make_unique<QProgressDialog>(m_parent);
        m_dialog->setObjectName(QStringLiteral("mergeProgressDialog"));
        m_dialog->setWindowTitle(QStringLiteral("正在合并"));
        // Enter must not cancel: it is the key that started the merge, and
        // a second press may still be waiting when the dialog appears.
        auto *cancel = new QPushButton(QStringLiteral("取消"));
        cancel->setAutoDefault(false);
        cancel->setDefault(false);
        m_dialog->setCancelButton(cancel);
        m_dialog->setWindowModality(Qt::ApplicationModal);
        m_dialog->setAutoClose(false);
        m_dialog->setAutoReset(false);
        m_dialog->setRange(0, kBarSteps);
        m_dialog->setMinimumDuration(0);
        // The button and closing the dialog cancel; Escape only rejects it.
        QObject::connect(m_dialog.get(), &QProgressDialog::canceled,
                         [this] { m_cancelled = true; });
        QObject::connect(m_dialog.get(), &QDialog::rejected, [this] { m_cancelled = true; });
        m_dialog->show();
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
