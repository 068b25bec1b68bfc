// The keyboard-layout layer on a real X server, checked through the server's own keyboard
// state on a connection of the test's own.

#include "../TempFolder.h"
#include "platform/KeyboardLayouts.h"
#include "ui/EditorText.h"
#include "ui/Unit1.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QProcess>
#include <QTest>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

class XkbLayoutsTests : public QObject
{
    Q_OBJECT

    Display* m_check = nullptr;
    std::unique_ptr<TempFolder> m_folder;
    std::unique_ptr<ui::TForm1> m_form;
    platform::XkbKeyboardLayouts m_layouts;

    int Group() const
    {
        XkbStateRec state{};
        XkbGetState(m_check, XkbUseCoreKbd, &state);
        return state.group;
    }

    // Configures the layouts with the first one active.
    void ConfigureLayouts(const QString& layouts)
    {
        QCOMPARE(
            QProcess::execute(QStringLiteral("setxkbmap"), {QStringLiteral("-layout"), layouts}),
            0);
        XkbLockGroup(m_check, XkbUseCoreKbd, 0);
        XSync(m_check, False);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        m_check = XOpenDisplay(nullptr);
        QVERIFY(m_check);
    }

    void init()
    {
        ConfigureLayouts(QStringLiteral("us,ru"));
        m_folder = std::make_unique<TempFolder>();
        m_form = std::make_unique<ui::TForm1>(m_folder->Path());
        m_form->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    }

    void cleanup()
    {
        m_form.reset();
        m_folder.reset();
    }

    void cleanupTestCase() { XCloseDisplay(m_check); }

    void switchesBetweenTheConfiguredGroups()
    {
        QCOMPARE(Group(), 0);
        QVERIFY(m_layouts.IsUsEnglishLayout());
        m_layouts.ActivateRussianLayout();
        QCOMPARE(Group(), 1);
        QVERIFY(!m_layouts.IsUsEnglishLayout());
        m_layouts.ActivateRussianLayout();
        QCOMPARE(Group(), 1);
        m_layouts.ActivateUsEnglishLayout();
        QCOMPARE(Group(), 0);
        QVERIFY(m_layouts.IsUsEnglishLayout());
    }

    void followsTheOrderOfTheConfiguredLayouts()
    {
        ConfigureLayouts(QStringLiteral("ru,us"));
        QVERIFY(!m_layouts.IsUsEnglishLayout());
        m_layouts.ActivateUsEnglishLayout();
        QCOMPARE(Group(), 1);
        QVERIFY(m_layouts.IsUsEnglishLayout());
    }

    void withOnlyRussianNothingIsUsEnglish()
    {
        ConfigureLayouts(QStringLiteral("ru"));
        QVERIFY(!m_layouts.IsUsEnglishLayout());
        m_layouts.ActivateUsEnglishLayout();
        QCOMPARE(Group(), 0);
        QVERIFY(!m_layouts.IsUsEnglishLayout());
    }

    void copyOnTheRealDisplayLeavesUsEnglishActive()
    {
        ui::SetEditorText(m_form->Memo1, u"Копия с экрана");
        m_form->Memo1->selectAll();
        m_form->RunCommand([this] { m_form->Copy1Execute(); });
        QCOMPARE(Group(), 0);
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("Копия с экрана"));
    }
};

QTEST_MAIN(XkbLayoutsTests)
#include "XkbLayoutsTests.moc"
