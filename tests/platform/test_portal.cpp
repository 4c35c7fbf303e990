// The desktop portal as the tool meets it: the answers a screenshot request
// can get (a picture, a refusal, a failure, silence, no portal at all) and
// a global shortcut bound and activated. The portal is the stand-in of the
// end-to-end tests on a private session bus of this test.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <string>

#include "platform/ui/HotKey.h"
#include "platform/ui/Portal.h"

namespace {

const char *FakePortal = PG_SOURCE_DIR "/tests/e2e/fake_portal.py";

// The bus, its folder and Ready are static and serve the whole suite; Portal belongs to a single
// test.
class PortalTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    // execute returns a negative number if the interpreter cannot be started, so a missing python3
    // and a missing module both end here with Ready still false, and SetUp skips the tests.
    if (QProcess::execute("/usr/bin/python3", {"-c", "import dbus, gi"}) != 0) return;
    Runtime = new QTemporaryDir;
    Bus = new QProcess;
    // A bus that starts no service on demand: no real portal comes up for
    // a request that finds none.
    const QString config = Runtime->filePath("bus.conf");
    {
      QFile f(config);
      if (!f.open(QIODevice::WriteOnly)) return;
      f.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
              " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
              "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen>"
              "<auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\" "
              "eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/></policy>"
              "</busconfig>\n");
    }
    // With --nofork the daemon stays the child of this QProcess, so killing Bus later really ends
    // it; --print-address supplies the line read below.
    Bus->start("dbus-daemon", {"--config-file=" + config, "--nofork", "--print-address"});
    if (!Bus->waitForStarted(5000) || !Bus->waitForReadyRead(5000)) return;
    const QByteArray address = Bus->readLine().trimmed();
    if (address.isEmpty()) return;
    // Before anything in this process opens the session bus.
    setenv("DBUS_SESSION_BUS_ADDRESS", address.constData(), 1);
    setenv("XDG_RUNTIME_DIR", Runtime->path().toLocal8Bit().constData(), 1);
    Ready = QDBusConnection::sessionBus().isConnected();
  }
  static void TearDownTestSuite() {
    // Bus is null if SetUpTestSuite gave up at the python3 check; deleting the null pointers below
    // does nothing.
    if (Bus) {
      Bus->kill();
      Bus->waitForFinished();
    }
    delete Bus;
    delete Runtime;
    Bus = nullptr;
    Runtime = nullptr;
  }
  void SetUp() override {
    if (!Ready) GTEST_SKIP() << "needs dbus-daemon and python3 with dbus and gi (scripts/deps)";
    // The environment outlives a test, so a short timeout set by one must not reach the next.
    unsetenv("QUILLMARK_PORTAL_TIMEOUT_MS");
  }
  void TearDown() override {
    if (Portal) {
      Portal->kill();
      Portal->waitForFinished();
      // The bus forgets the name's owner a moment later.
      QElapsedTimer clock;
      clock.start();
      // Until the name is free, a following request could still be addressed to the dead process.
      // The wait gives up after 3 seconds.
      while (clock.elapsed() < 3000 &&
             QDBusConnection::sessionBus().interface()->isServiceRegistered(
                 "org.freedesktop.portal.Desktop"))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
  }
  std::string Log() const {
    QFile f(Runtime->filePath("portal.log"));
    return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string();
  }
  // Starts the stand-in with these arguments and waits until it has the name.
  void StartPortal(const QStringList &Args) {
    // A "ready" left in the log of an earlier run would end the wait below before the new process
    // owns the name.
    QFile::remove(Runtime->filePath("portal.log"));
    Portal = std::make_unique<QProcess>();
    Portal->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    Portal->start("/usr/bin/python3",
                  QStringList{FakePortal, "--log", Runtime->filePath("portal.log")} + Args);
    QElapsedTimer clock;
    clock.start();
    while (Log().find("ready") == std::string::npos && clock.elapsed() < 10000)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_NE(Log().find("ready"), std::string::npos) << "the stand-in portal did not start";
  }
  // Turns both outcomes into text: a picture that should not have been granted shows up in the
  // comparison with its path instead of passing unnoticed.
  static std::string ScreenshotError() {
    try {
      const std::string path = ui::portal::Screenshot();
      return "a picture: " + path;
    } catch (const ui::portal::EPortalError &e) {
      return e.what();
    }
  }

  static inline QProcess *Bus = nullptr;
  static inline QTemporaryDir *Runtime = nullptr;
  static inline bool Ready = false;
  std::unique_ptr<QProcess> Portal;
};

TEST_F(PortalTest, AScreenshotThatCannotBeHadSaysWhy) {
  const struct {
    const char *Mode; // empty: no portal at all
    const char *Text;
  } cases[] = {
      {"", "Cannot capture the screen: no desktop portal (org.freedesktop.portal.Desktop) is "
           "running."},
      {"refuse", "Cannot capture the screen: the desktop refused the screenshot."},
      {"fail", "Cannot capture the screen: the desktop portal could not take the screenshot."},
      {"silent", "Cannot capture the screen: the desktop portal did not answer within 1 second."},
  };
  // 400 ms is reported as "1 second" in the last case: the message counts whole seconds and does
  // not fall to 0.
  setenv("QUILLMARK_PORTAL_TIMEOUT_MS", "400", 1);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Mode);
    if (*c.Mode) StartPortal({"--screenshot", c.Mode});
    EXPECT_EQ(ScreenshotError(), c.Text);
    TearDown();
    Portal.reset();
  }
}

TEST_F(PortalTest, AGrantedScreenshotIsTheFileThePortalWrote) {
  const QString given = Runtime->filePath("given.png");
  {
    QFile f(given);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not really a picture; only its place matters here");
  }
  StartPortal({"--screenshot", "grant:" + given});
  const std::string path = ui::portal::Screenshot();
  EXPECT_NE(Log().find("Screenshot interactive=False"), std::string::npos) << Log();
  EXPECT_NE(Log().find("picture " + path), std::string::npos) << Log();
  EXPECT_TRUE(QFile::exists(QString::fromStdString(path)));
  // A second request is a request of its own.
  const std::string second = ui::portal::Screenshot();
  EXPECT_NE(second, path);
}

TEST_F(PortalTest, AGlobalShortcutIsBoundOnceAndEachActivationArrives) {
  StartPortal({"--shortcuts"});
  int pressed = 0;
  ASSERT_TRUE(ui::portal::BindShortcut("hotkey-ALT+SHIFT+F12", "Quillmark: ALT+SHIFT+F12",
                                       "ALT+SHIFT+F12", [&] { ++pressed; }));
  QElapsedTimer clock;
  clock.start();
  const std::string bound = "BindShortcuts True hotkey-ALT+SHIFT+F12 trigger=ALT+SHIFT+F12";
  // BindShortcut can return before the portal has handled the binding, so the log is polled while
  // events run.
  while (Log().find(bound) == std::string::npos && clock.elapsed() < 5000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  ASSERT_NE(Log().find(bound), std::string::npos) << Log();
  // The same shortcut again only changes the handler: nothing more is bound.
  int pressedLater = 0;
  EXPECT_TRUE(ui::portal::BindShortcut("hotkey-ALT+SHIFT+F12", "Quillmark: ALT+SHIFT+F12",
                                       "ALT+SHIFT+F12", [&] { ++pressedLater; }));
  for (int i = 0; i < 2; ++i) {
    QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.portal.Desktop",
                                                       "/org/freedesktop/portal/desktop",
                                                       "org.quillmark.TestPortal", "Activate");
    call << QString("hotkey-ALT+SHIFT+F12");
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call);
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage);
    // value(0) of an empty reply is an invalid QVariant, which converts to false, so a reply
    // without an argument fails here too.
    ASSERT_TRUE(reply.arguments().value(0).toBool());
  }
  clock.restart();
  // A reply to Activate does not show that the handler ran; the activations are waited for
  // separately, both of them.
  while (pressedLater < 2 && clock.elapsed() < 5000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_EQ(pressedLater, 2);
  // The second BindShortcut replaced the first handler, so the old counter must not move.
  EXPECT_EQ(pressed, 0);
  size_t binds = 0;
  // Going on from at + 1 steps past the match just counted, so the loop ends after the last one.
  for (size_t at = Log().find("BindShortcuts"); at != std::string::npos;
       at = Log().find("BindShortcuts", at + 1))
    ++binds;
  EXPECT_EQ(binds, 1u) << Log();
}

// Needs no bus and therefore does not use the fixture. A key without a notation gives an empty
// string even when its modifiers have one.
TEST(PortalHotKey, CombinationsInTheShortcutNotation) {
  const struct {
    ui::UINT Modifiers, Key;
    const char *Trigger;
  } cases[] = {
      {ui::MOD_ALT | ui::MOD_SHIFT, ui::VK_F12, "ALT+SHIFT+F12"},
      {ui::MOD_CONTROL | ui::MOD_WIN, 'Q', "CTRL+LOGO+Q"},
      {0, ui::VK_F1, "F1"},
      {ui::MOD_SHIFT, '7', "SHIFT+7"},
      {ui::MOD_ALT, 0x0D, ""}, // no notation for this key here
  };
  for (const auto &c : cases)
    EXPECT_EQ(ui::portal::ShortcutTrigger(c.Modifiers, c.Key), c.Trigger);
}

} // namespace
