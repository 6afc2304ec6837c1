// Errors that escape a handler of the real window, under the program's own
// application object: each is shown in the error box and the program goes on.
#include "WindowFixture.h"
#include "app/Application.h"

#include <QHeaderView>

#include <atomic>
#include <cstdlib>
#include <new>

using plyndra::FileListModel;

// Running out of memory on demand: while armed, every allocation by new of
// at least g_failFrom bytes fails as it does when memory is exhausted. The
// whole family is replaced, so that no allocation of one (a sanitizer's,
// say) is freed by another.
namespace {
std::atomic<std::size_t> g_failFrom{0};
} // namespace

void *operator new(std::size_t size) {
    const std::size_t failFrom = g_failFrom.load();
    if (failFrom != 0 && size >= failFrom)
        throw std::bad_alloc();
    if (void *memory = std::malloc(size != 0 ? size : 1))
        return memory;
    throw std::bad_alloc();
}
void *operator new[](std::size_t size) {
    return ::operator new(size);
}
void *operator new(std::size_t size, const std::nothrow_t &) noexcept {
    try {
        return ::operator new(size);
    } catch (...) {
        return nullptr;
    }
}
void *operator new[](std::size_t size, const std::nothrow_t &) noexcept {
    return ::operator new(size, std::nothrow);
}
void operator delete(void *memory) noexcept {
    std::free(memory);
}
void operator delete[](void *memory) noexcept {
    std::free(memory);
}
void operator delete(void *memory, std::size_t) noexcept {
    std::free(memory);
}
void operator delete[](void *memory, std::size_t) noexcept {
    std::free(memory);
}
void operator delete(void *memory, const std::nothrow_t &) noexcept {
    std::free(memory);
}
void operator delete[](void *memory, const std::nothrow_t &) noexcept {
    std::free(memory);
}

class TestHandlerErrors : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() {
        m_boxTexts.clear();
        static_cast<plyndra::Application *>(QCoreApplication::instance())
            ->setErrorBox([this](const QString &text) { m_boxTexts.append(text); });
    }

    void outOfMemoryAddingFiles_data() {
        QTest::addColumn<bool>("fromCommandLine");
        QTest::newRow("a drop of 100,000 files") << false;
        QTest::newRow("100,000 files named on the command line") << true;
    }

    void outOfMemoryAddingFiles() {
        QFETCH(bool, fromCommandLine);
        WindowFixture fixture;
        const QString first = fixture.makeFile(QStringLiteral("first.txt"), "1");
        QVERIFY(fixture.drop({first}));
        QStringList paths;
        QList<QUrl> urls;
        for (int i = 0; i < 100000; ++i) {
            paths.append(fixture.folder() + QStringLiteral("f%1.txt").arg(i));
            urls.append(QUrl::fromLocalFile(paths.back()));
        }
        // Outside the event loop only the window itself can show the box.
        fixture.window().setErrorBox([this](const QString &text) { m_boxTexts.append(text); });

        g_failFrom = std::size_t(1) << 20;
        if (fromCommandLine)
            fixture.window().openFiles(urls);
        else
            fixture.drop(paths);
        g_failFrom = 0;

        QCOMPARE(m_boxTexts,
                 QStringList(QStringLiteral("ClassName: EOutOfMemory\rMessage: Out of memory")));
        // The list is as it was, and the window takes the next drop.
        QCOMPARE(fixture.names(), QStringList(QStringLiteral("first.txt")));
        QVERIFY(fixture.drop({first}));
        QCOMPARE(fixture.numbers(), (QStringList{QStringLiteral("1"), QStringLiteral("2")}));
    }

    void outOfMemoryDuringAHeaderSort() {
        WindowFixture fixture;
        QStringList paths;
        for (int i = 0; i < 20000; ++i)
            paths.append(fixture.folder() +
                         QStringLiteral("f%1.txt").arg(i, 5, 10, QLatin1Char('0')));
        QVERIFY(fixture.drop(paths));
        fixture.window().setErrorBox([this](const QString &text) { m_boxTexts.append(text); });
        fixture.window().show();
        QVERIFY(QTest::qWaitForWindowExposed(&fixture.window()));
        QHeaderView *header = fixture.listView()->horizontalHeader();
        const QPoint nameColumn(header->sectionViewportPosition(FileListModel::NameColumn) +
                                    header->sectionSize(FileListModel::NameColumn) / 2,
                                header->height() / 2);

        g_failFrom = std::size_t(1) << 20;
        QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, nameColumn);
        g_failFrom = 0;

        QCOMPARE(m_boxTexts,
                 QStringList(QStringLiteral("ClassName: EOutOfMemory\rMessage: Out of memory")));
        QCOMPARE(fixture.names().first(), QStringLiteral("f00000.txt"));
        // The next click sorts as the first would have: descending.
        QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, nameColumn);
        QCOMPARE(fixture.names().first(), QStringLiteral("f19999.txt"));
        QCOMPARE(m_boxTexts.size(), 1);
    }

private:
    QStringList m_boxTexts;
};

int main(int argc, char *argv[]) {
    plyndra::Application app(argc, argv);
    TestHandlerErrors test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_handlererrors.moc"
