/*
 * Asks the desktop portal for screenshots and global shortcuts over the D-Bus session bus. Both
 * follow one pattern: make a token, work out the request's object path from it, listen there for
 * the Response signal, and only then send the call, so that a quick answer is not missed.
 * Screenshot waits for the answer in a local event loop and throws on failure. Shortcuts are
 * asynchronous: a single object creates a session, then sends the waiting shortcuts, with one
 * request under way at a time.
 */
#include "platform/ui/Portal.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QEventLoop>
#include <QObject>
#include <QTimer>
#include <QUrl>
#include <QVariantMap>
#include <atomic>
#include <cstdlib>
#include <map>
#include <unistd.h>

#include "platform/ui/HotKey.h"

namespace {

const QString PortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString PortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString RequestInterface = QStringLiteral("org.freedesktop.portal.Request");
const QString ShortcutsInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");

// One entry of the a(sa{sv}) list that BindShortcuts takes.
struct TShortcut {
  QString Id;
  QVariantMap Options;
};

// Writes the D-Bus structure (sa{sv}). The field order must match the reading operator below and
// the signature the portal expects.
QDBusArgument &operator<<(QDBusArgument &Arg, const TShortcut &S) {
  Arg.beginStructure();
  Arg << S.Id << S.Options;
  Arg.endStructure();
  return Arg;
}

const QDBusArgument &operator>>(const QDBusArgument &Arg, TShortcut &S) {
  Arg.beginStructure();
  Arg >> S.Id >> S.Options;
  Arg.endStructure();
  return Arg;
}

} // namespace

// Has to stand at global scope, because the macro specializes a Qt template, and before
// QVariant::fromValue is used with the type.
Q_DECLARE_METATYPE(TShortcut)

namespace {

// A token unique in this process; the portal derives the request's object
// path from it and our bus name, so the answer can be listened for before
// the request is made.
QString NewToken() {
  // Atomic, so that two threads cannot draw the same number. Process 4321 gets "quillmark4321_1"
  // first, then "quillmark4321_2".
  static std::atomic<unsigned> Counter{0};
  return QStringLiteral("quillmark%1_%2").arg(getpid()).arg(++Counter);
}

QString RequestPath(const QDBusConnection &Bus, const QString &Token) {
  QString sender = Bus.baseService(); // ":1.42" -> "1_42"
  sender.remove(0, 1).replace(QLatin1Char('.'), QLatin1Char('_'));
  return QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, Token);
}

// Waits for the Response signal of one request.
class TResponse : public QObject {
  Q_OBJECT
public:
  bool Answered = false;
  // Only 0 means success, so a response that never came cannot be read as one.
  uint Code = 2;
  QVariantMap Results;
  // Set only while Screenshot waits. It points to a loop in an inner block there and is cleared
  // before that loop is destroyed.
  QEventLoop *Loop = nullptr;

public slots:
  void Response(uint ResponseCode, const QVariantMap &ResponseResults) {
    Answered = true;
    Code = ResponseCode;
    Results = ResponseResults;
    if (Loop) Loop->quit();
  }
};

// The slot is looked up by its signature at run time, so Receiver must declare Response(uint,
// QVariantMap), as TResponse and TShortcuts do. A change to the signature has to be made in the
// SLOT strings too.
bool ListenForResponse(QDBusConnection &Bus, const QString &Path, QObject *Receiver) {
  return Bus.connect(PortalService, Path, RequestInterface, QStringLiteral("Response"), Receiver,
                     SLOT(Response(uint, QVariantMap)));
}

void StopListening(QDBusConnection &Bus, const QString &Path, QObject *Receiver) {
  Bus.disconnect(PortalService, Path, RequestInterface, QStringLiteral("Response"), Receiver,
                 SLOT(Response(uint, QVariantMap)));
}

[[noreturn]] void Fail(const std::string &Why) {
  throw ui::portal::EPortalError("Cannot capture the screen: " + Why);
}

// The global shortcuts of this program: one portal session, created at the
// first binding, whose shortcuts stay bound until the program ends.
class TShortcuts : public QObject {
  Q_OBJECT
public:
  static TShortcuts &Instance() {
    static TShortcuts *S = new TShortcuts; // lives as long as the bus connection
    return *S;
  }

  bool Bind(const QString &Id, const QString &Description, const QString &Trigger,
            std::function<void()> Handler) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Refused is tested first, so after a refusal no further call goes out on the bus. Offered
    // asks the portal again at each Bind and may block for up to two seconds.
    if (Refused || !bus.isConnected() || !Offered(bus)) return false;
    const bool known = Handlers.count(Id) != 0;
    // A known Id only has its handler replaced; the description and trigger of its first binding
    // stay, since nothing is sent. An empty handler silences the shortcut, because Activated
    // checks for one before calling.
    Handlers[Id] = std::move(Handler);
    if (known) return true;
    TShortcut s;
    s.Id = Id;
    s.Options.insert(QStringLiteral("description"), Description);
    s.Options.insert(QStringLiteral("preferred_trigger"), Trigger);
    Pending.append(s);
    // Without a session the first shortcut starts its creation, and later ones just wait in
    // Pending until Response sends them. With a session they are sent at once unless another
    // request is under way.
    if (Session.isEmpty()) {
      if (!Creating) CreateSession(bus);
    } else {
      BindPending(bus);
    }
    // True means that the shortcut was accepted here; the desktop's own answer comes later, to
    // Response.
    return true;
  }

public slots:
  void Response(uint Code, const QVariantMap &Results) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    StopListening(bus, Waiting, this);
    // An empty Waiting marks that no request is under way. BindPending below would send nothing if
    // this were not cleared first.
    Waiting.clear();
    // Both kinds of request are answered here; Creating tells the answer to CreateSession from one
    // to BindShortcuts.
    if (Creating) {
      Creating = false;
      // A string by the portal's documentation, an object path from some.
      const QVariant value = Results.value(QStringLiteral("session_handle"));
      const QString handle = value.userType() == qMetaTypeId<QDBusObjectPath>()
                                 ? value.value<QDBusObjectPath>().path()
                                 : value.toString();
      if (Code != 0 || handle.isEmpty()) {
        // Refused: no hot key, as when another program holds it; the
        // user is not asked again.
        Refused = true;
        Pending.clear();
        return;
      }
      Session = handle;
      // Connected once, when the session becomes known, and before the first shortcuts are sent,
      // so that no activation comes too early to be heard.
      bus.connect(PortalService, PortalPath, ShortcutsInterface, QStringLiteral("Activated"), this,
                  SLOT(Activated(QDBusObjectPath, QString, qulonglong, QVariantMap)));
    }
    BindPending(bus); // what was asked for meanwhile
  }

  void Activated(const QDBusObjectPath &SessionHandle, const QString &Id, qulonglong,
                 const QVariantMap &) {
    // Activations that belong to another session are ignored.
    if (SessionHandle.path() != Session) return;
    const auto it = Handlers.find(Id);
    if (it != Handlers.end() && it->second) {
      const std::function<void()> handler = it->second; // it may rebind
      handler();
    }
  }

private:
  static bool Offered(QDBusConnection &Bus) {
    QDBusMessage get = QDBusMessage::createMethodCall(
        PortalService, PortalPath, QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("Get"));
    get << ShortcutsInterface << QStringLiteral("version");
    // Reading the interface's version property shows whether the portal has global shortcuts at
    // all. An error reply, a timeout included, counts as not offered.
    const QDBusMessage reply = Bus.call(get, QDBus::Block, 2000);
    return reply.type() == QDBusMessage::ReplyMessage;
  }

  // Sends a request whose answer comes to Response.
  void Request(QDBusConnection &Bus, const QString &Method, QList<QVariant> Args,
               QVariantMap Options) {
    const QString token = NewToken();
    Options.insert(QStringLiteral("handle_token"), token);
    // Holds the path both to stop listening later and to mark a request as under way, so it is set
    // before the call is sent.
    Waiting = RequestPath(Bus, token);
    ListenForResponse(Bus, Waiting, this);
    QDBusMessage call =
        QDBusMessage::createMethodCall(PortalService, PortalPath, ShortcutsInterface, Method);
    // The portal's methods take their options as the last argument, so callers pass the others in
    // Args and leave the options separate.
    Args.append(Options);
    call.setArguments(Args);
    Bus.asyncCall(call, ui::portal::TimeoutMs());
  }

  void CreateSession(QDBusConnection &Bus) {
    Creating = true;
    QVariantMap options;
    // Names the session, while the token added in Request names the request; they are two
    // different objects on the bus.
    options.insert(QStringLiteral("session_handle_token"), NewToken());
    Request(Bus, QStringLiteral("CreateSession"), {}, options);
  }

  void BindPending(QDBusConnection &Bus) {
    // Waiting has room for one path, so only one request may be open. Shortcuts added meanwhile
    // stay in Pending and go out together after the next Response.
    if (Pending.isEmpty() || !Waiting.isEmpty()) return;
    const QList<TShortcut> list = Pending;
    Pending.clear();
    Request(Bus, QStringLiteral("BindShortcuts"),
            {QVariant::fromValue(QDBusObjectPath(Session)), QVariant::fromValue(list), QString()},
            {});
  }

  TShortcuts() {
    // QtDBus can marshal the list in BindPending only when both the element and the list type are
    // registered, so this runs before any request.
    qDBusRegisterMetaType<TShortcut>();
    qDBusRegisterMetaType<QList<TShortcut>>();
  }

  std::map<QString, std::function<void()>> Handlers;
  QList<TShortcut> Pending;
  QString Session, Waiting;
  bool Creating = false, Refused = false;
};

} // namespace

namespace ui::portal {

int TimeoutMs() {
  if (const char *env = std::getenv("QUILLMARK_PORTAL_TIMEOUT_MS")) {
    char *end = nullptr;
    const long value = std::strtol(env, &end, 10);
    // The whole text must be a number from 1 to 600000: "5000" is taken, while "5s", "0" and an
    // empty value fall through to the default. A number too large for long is clamped by strtol
    // and fails the upper bound.
    if (end != env && *end == 0 && value > 0 && value <= 600000) return int(value);
  }
  return 30000;
}

std::string Screenshot() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) Fail("there is no D-Bus session bus to reach the desktop portal.");
  const QString token = NewToken();
  QString path = RequestPath(bus, token);
  TResponse answer;
  ListenForResponse(bus, path, &answer);
  QDBusMessage call = QDBusMessage::createMethodCall(
      PortalService, PortalPath, QStringLiteral("org.freedesktop.portal.Screenshot"),
      QStringLiteral("Screenshot"));
  QVariantMap options;
  options.insert(QStringLiteral("handle_token"), token);
  options.insert(QStringLiteral("interactive"), false);
  call << QString() << options;
  // This reply only acknowledges the request and carries its path; the picture comes later with
  // the Response signal. Each of the two waits has its own timeout, so the whole call can take
  // about twice TimeoutMs.
  const QDBusMessage reply = bus.call(call, QDBus::Block, TimeoutMs());
  if (reply.type() != QDBusMessage::ReplyMessage) {
    StopListening(bus, path, &answer);
    const QDBusError error(reply);
    // The cases need no break, because Fail throws and does not return.
    switch (error.type()) {
    case QDBusError::ServiceUnknown:
      Fail("no desktop portal (org.freedesktop.portal.Desktop) is running.");
    case QDBusError::UnknownInterface:
    case QDBusError::UnknownMethod:
    case QDBusError::UnknownObject:
      Fail("the desktop portal offers no screenshots (org.freedesktop.portal.Screenshot).");
    case QDBusError::NoReply:
    case QDBusError::Timeout:
    case QDBusError::TimedOut:
      Fail("the desktop portal did not answer.");
    default:
      Fail("the desktop portal reported an error: " + error.message().toStdString());
    }
  }
  // Older portals choose the request's path themselves.
  const QList<QVariant> out = reply.arguments();
  // A reply without arguments leaves the handle empty, and the path worked out beforehand stays in
  // use.
  const QString handle = out.isEmpty() ? QString() : out[0].value<QDBusObjectPath>().path();
  if (!handle.isEmpty() && handle != path) {
    StopListening(bus, path, &answer);
    path = handle;
    ListenForResponse(bus, path, &answer);
  }
  // An answer that is already here would find no loop to quit, and the wait would then last until
  // the timeout, so it is skipped.
  if (!answer.Answered) {
    QEventLoop loop;
    answer.Loop = &loop;
    QTimer::singleShot(TimeoutMs(), &loop, &QEventLoop::quit);
    // User input is held back during the wait, but timers and other events still run, so other
    // code of the program may be entered from here.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    answer.Loop = nullptr;
  }
  StopListening(bus, path, &answer);
  if (!answer.Answered) {
    // The request is withdrawn so that a late picture is not left behind.
    bus.send(QDBusMessage::createMethodCall(PortalService, path, RequestInterface,
                                            QStringLiteral("Close")));
    // Rounds up to whole seconds: 1500 ms is reported as 2 seconds, and 1 ms as 1 second instead
    // of 0.
    const int seconds = (TimeoutMs() + 999) / 1000;
    Fail("the desktop portal did not answer within " + std::to_string(seconds) +
         (seconds == 1 ? " second." : " seconds."));
  }
  if (answer.Code == 1) Fail("the desktop refused the screenshot.");
  if (answer.Code != 0) Fail("the desktop portal could not take the screenshot.");
  // The answer names the picture by URI. Only a local file can be returned as a path, and nothing
  // here deletes that file, so it is left to the caller.
  const QUrl uri(answer.Results.value(QStringLiteral("uri")).toString());
  if (!uri.isLocalFile() || uri.toLocalFile().isEmpty())
    Fail("the desktop portal's picture is not a local file.");
  return uri.toLocalFile().toStdString();
}

bool BindShortcut(const std::string &Id, const std::string &Description, const std::string &Trigger,
                  std::function<void()> OnActivated) {
  return TShortcuts::Instance().Bind(QString::fromStdString(Id),
                                     QString::fromStdString(Description),
                                     QString::fromStdString(Trigger), std::move(OnActivated));
}

// Builds the portal's trigger text, modifiers first in a fixed order. MOD_CONTROL | MOD_SHIFT with
// VK_F12 gives 0x7B - 0x70 + 1 = 12 and so "CTRL+SHIFT+F12".
std::string ShortcutTrigger(unsigned Modifiers, unsigned VirtualKey) {
  std::string key;
  if (VirtualKey >= VK_F1 && VirtualKey < VK_F1 + 24) {
    // Appended, not "F" + ...: GCC 12 warns falsely about that operator+.
    key = 'F';
    key += std::to_string(VirtualKey - VK_F1 + 1);
  } else if ((VirtualKey >= '0' && VirtualKey <= '9') || (VirtualKey >= 'A' && VirtualKey <= 'Z')) {
    key = std::string(1, char(VirtualKey));
  } else {
    // An empty result tells the caller that the key has no trigger text, whatever the modifiers
    // are.
    return {};
  }
  std::string trigger;
  if (Modifiers & MOD_CONTROL) trigger += "CTRL+";
  if (Modifiers & MOD_ALT) trigger += "ALT+";
  if (Modifiers & MOD_SHIFT) trigger += "SHIFT+";
  if (Modifiers & MOD_WIN) trigger += "LOGO+";
  return trigger + key;
}

} // namespace ui::portal

#include "Portal.moc"
