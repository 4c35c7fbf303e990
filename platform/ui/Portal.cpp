/*
 * Asks the desktop portal over D-Bus for screenshots, which the caller waits for, and for global
 * shortcuts, which are bound in the background. Either way a request carries a fresh token, its
 * object path is worked out from that token, and a listener is in place there before the call goes
 * out. Shortcuts share one session and one open request at a time; bindings asked for meanwhile
 * collect in Pending and are sent when the answer arrives. After that, Activated runs the handler
 * stored under the shortcut's id.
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

// The order of the fields is the wire format, string first and then the map, so both operators
// must keep it.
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

// The macro specialises a Qt template and has to stand at global scope, which is why the unnamed
// namespace closes and reopens around it.
Q_DECLARE_METATYPE(TShortcut)

namespace {

// A token unique in this process; the portal derives the request's object
// path from it and our bus name, so the answer can be listened for before
// the request is made.
QString NewToken() {
  // In process 4711 the first two tokens end in 4711_1 and 4711_2; the atomic counter keeps them
  // distinct across threads.
  static std::atomic<unsigned> Counter{0};
  return QStringLiteral("quillmark%1_%2").arg(getpid()).arg(++Counter);
}

QString RequestPath(const QDBusConnection &Bus, const QString &Token) {
  QString Sender = Bus.baseService(); // ":1.42" -> "1_42"
  // The leading colon and the dots have to go because an element of a D-Bus object path may hold
  // only letters, digits and underscores.
  Sender.remove(0, 1).replace(QLatin1Char('.'), QLatin1Char('_'));
  return QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(Sender, Token);
}

// Waits for the Response signal of one request.
class TResponse : public QObject {
  Q_OBJECT
public:
  // Tells an answer from a timeout, which Code alone could not do.
  bool Answered = false;
  uint Code = 2;
  QVariantMap Results;
  // Set only while Screenshot runs its loop. It points to a local there, so it is cleared before
  // that local goes.
  QEventLoop *Loop = nullptr;

public slots:
  void Response(uint ResponseCode, const QVariantMap &ResponseResults) {
    Answered = true;
    Code = ResponseCode;
    Results = ResponseResults;
    if (Loop) Loop->quit();
  }
};

// The slot is looked up by name and signature at run time, so every receiver needs a slot
// Response(uint, QVariantMap); a mismatch shows up as a failed connection, not as a compile error.
bool ListenForResponse(QDBusConnection &Bus, const QString &Path, QObject *Receiver) {
  return Bus.connect(PortalService, Path, RequestInterface, QStringLiteral("Response"), Receiver,
                     SLOT(Response(uint, QVariantMap)));
}

void StopListening(QDBusConnection &Bus, const QString &Path, QObject *Receiver) {
  Bus.disconnect(PortalService, Path, RequestInterface, QStringLiteral("Response"), Receiver,
                 SLOT(Response(uint, QVariantMap)));
}

// Does not return, so the cases in Screenshot need no break after it.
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

  // True means the binding was accepted for sending, not that the desktop granted it: that answer
  // comes later, in Response.
  bool Bind(const QString &Id, const QString &Description, const QString &Trigger,
            std::function<void()> Handler) {
    QDBusConnection Bus = QDBusConnection::sessionBus();
    // Refused is tested first so that a refusal costs no further bus traffic, and Offered last
    // because it blocks.
    if (Refused || !Bus.isConnected() || !Offered(Bus)) return false;
    // An id seen before only gets its handler replaced; no new request is made, and the new
    // description and trigger are not used.
    const bool Known = Handlers.count(Id) != 0;
    Handlers[Id] = std::move(Handler);
    if (Known) return true;
    TShortcut S;
    S.Id = Id;
    S.Options.insert(QStringLiteral("description"), Description);
    S.Options.insert(QStringLiteral("preferred_trigger"), Trigger);
    Pending.append(S);
    if (Session.isEmpty()) {
      // While the session is being created the shortcut just stays in Pending, and Response sends
      // it.
      if (!Creating) CreateSession(Bus);
    } else {
      BindPending(Bus);
    }
    return true;
  }

public slots:
  // Serves both kinds of request; Creating tells which one is answered. Waiting has to be cleared
  // before BindPending, which does nothing while a request is open.
  void Response(uint Code, const QVariantMap &Results) {
    QDBusConnection Bus = QDBusConnection::sessionBus();
    StopListening(Bus, Waiting, this);
    Waiting.clear();
    if (Creating) {
      Creating = false;
      // A string by the portal's documentation, an object path from some.
      const QVariant Value = Results.value(QStringLiteral("session_handle"));
      const QString Handle = Value.userType() == qMetaTypeId<QDBusObjectPath>()
                                 ? Value.value<QDBusObjectPath>().path()
                                 : Value.toString();
      if (Code != 0 || Handle.isEmpty()) {
        // Refused: no hot key, as when another program holds it; the
        // user is not asked again.
        Refused = true;
        Pending.clear();
        return;
      }
      Session = Handle;
      // Connected once, when the session exists and before the first shortcut is bound, so no
      // activation comes too early to be heard.
      Bus.connect(PortalService, PortalPath, ShortcutsInterface, QStringLiteral("Activated"), this,
                  SLOT(Activated(QDBusObjectPath, QString, qulonglong, QVariantMap)));
    }
    BindPending(Bus); // what was asked for meanwhile
  }

  void Activated(const QDBusObjectPath &SessionHandle, const QString &Id, qulonglong,
                 const QVariantMap &) {
    if (SessionHandle.path() != Session) return;
    const auto It = Handlers.find(Id);
    if (It != Handlers.end() && It->second) {
      const std::function<void()> Handler = It->second; // it may rebind
      Handler();
    }
  }

private:
  // Probes for the interface by reading its version. The number is not used: any proper reply
  // means the interface is there, and an error or two seconds of silence means it is not.
  static bool Offered(QDBusConnection &Bus) {
    QDBusMessage Get = QDBusMessage::createMethodCall(
        PortalService, PortalPath, QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("Get"));
    Get << ShortcutsInterface << QStringLiteral("version");
    const QDBusMessage Reply = Bus.call(Get, QDBus::Block, 2000);
    return Reply.type() == QDBusMessage::ReplyMessage;
  }

  // Sends a request whose answer comes to Response.
  void Request(QDBusConnection &Bus, const QString &Method, QList<QVariant> Args,
               QVariantMap Options) {
    const QString Token = NewToken();
    Options.insert(QStringLiteral("handle_token"), Token);
    // The path is stored and listened on before the call is sent, or a quick answer could be
    // missed. There is room for one path only, hence one request at a time.
    Waiting = RequestPath(Bus, Token);
    ListenForResponse(Bus, Waiting, this);
    QDBusMessage Call =
        QDBusMessage::createMethodCall(PortalService, PortalPath, ShortcutsInterface, Method);
    // The portal's methods take the options map as their last argument.
    Args.append(Options);
    Call.setArguments(Args);
    Bus.asyncCall(Call, ui::portal::TimeoutMs());
  }

  void CreateSession(QDBusConnection &Bus) {
    Creating = true;
    QVariantMap Options;
    // This token names the session; Request adds a second one that names the request itself.
    Options.insert(QStringLiteral("session_handle_token"), NewToken());
    Request(Bus, QStringLiteral("CreateSession"), {}, Options);
  }

  void BindPending(QDBusConnection &Bus) {
    if (Pending.isEmpty() || !Waiting.isEmpty()) return;
    const QList<TShortcut> List = Pending;
    // Emptied before sending, so shortcuts added while this batch is out form the next one.
    Pending.clear();
    Request(Bus, QStringLiteral("BindShortcuts"),
            {QVariant::fromValue(QDBusObjectPath(Session)), QVariant::fromValue(List), QString()},
            {});
  }

  TShortcuts() {
    // D-Bus can marshal the list in BindPending only once the element and the list type are both
    // registered.
    qDBusRegisterMetaType<TShortcut>();
    qDBusRegisterMetaType<QList<TShortcut>>();
  }

  std::map<QString, std::function<void()>> Handlers;
  QList<TShortcut> Pending;
  // Session is empty until the portal has granted one; Waiting is the path of the open request,
  // empty when there is none.
  QString Session, Waiting;
  bool Creating = false, Refused = false;
};

} // namespace

namespace ui::portal {

// The environment value counts only if all of it is a number from 1 to 600000: "5000" is taken,
// while "5s" and "0" give 30000. A number too large for long becomes the largest long and fails
// the range check.
int TimeoutMs() {
  if (const char *Env = std::getenv("QUILLMARK_PORTAL_TIMEOUT_MS")) {
    char *End = nullptr;
    const long Value = std::strtol(Env, &End, 10);
    if (End != Env && *End == 0 && Value > 0 && Value <= 600000) return int(Value);
  }
  return 30000;
}

// Blocks in two stages, first for the method's reply and then for the Response signal. Each may
// take TimeoutMs, so the whole call can last about twice that. Failures are thrown as
// EPortalError.
std::string Screenshot() {
  QDBusConnection Bus = QDBusConnection::sessionBus();
  if (!Bus.isConnected()) Fail("there is no D-Bus session bus to reach the desktop portal.");
  const QString Token = NewToken();
  QString Path = RequestPath(Bus, Token);
  TResponse Answer;
  ListenForResponse(Bus, Path, &Answer);
  QDBusMessage Call = QDBusMessage::createMethodCall(
      PortalService, PortalPath, QStringLiteral("org.freedesktop.portal.Screenshot"),
      QStringLiteral("Screenshot"));
  QVariantMap Options;
  Options.insert(QStringLiteral("handle_token"), Token);
  Options.insert(QStringLiteral("interactive"), false);
  Call << QString() << Options;
  const QDBusMessage Reply = Bus.call(Call, QDBus::Block, TimeoutMs());
  if (Reply.type() != QDBusMessage::ReplyMessage) {
    StopListening(Bus, Path, &Answer);
    const QDBusError Error(Reply);
    switch (Error.type()) {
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
      Fail("the desktop portal reported an error: " + Error.message().toStdString());
    }
  }
  // Older portals choose the request's path themselves.
  const QList<QVariant> Out = Reply.arguments();
  const QString Handle = Out.isEmpty() ? QString() : Out[0].value<QDBusObjectPath>().path();
  if (!Handle.isEmpty() && Handle != Path) {
    StopListening(Bus, Path, &Answer);
    Path = Handle;
    ListenForResponse(Bus, Path, &Answer);
  }
  // An answer already received skips the loop, since nothing but the timer would then end it.
  if (!Answer.Answered) {
    QEventLoop Loop;
    Answer.Loop = &Loop;
    // The loop is the timer's context object, so a timer still pending after an early answer dies
    // with it.
    QTimer::singleShot(TimeoutMs(), &Loop, &QEventLoop::quit);
    // Clicks and keys are held back during the wait, so the user cannot start another action in
    // the middle of this one.
    Loop.exec(QEventLoop::ExcludeUserInputEvents);
    Answer.Loop = nullptr;
  }
  StopListening(Bus, Path, &Answer);
  if (!Answer.Answered) {
    // The request is withdrawn so that a late picture is not left behind.
    Bus.send(QDBusMessage::createMethodCall(PortalService, Path, RequestInterface,
                                            QStringLiteral("Close")));
    // Rounded up, so 1500 ms reads as 2 seconds and a few milliseconds as 1, not 0.
    const int Seconds = (TimeoutMs() + 999) / 1000;
    Fail("the desktop portal did not answer within " + std::to_string(Seconds) +
         (Seconds == 1 ? " second." : " seconds."));
  }
  if (Answer.Code == 1) Fail("the desktop refused the screenshot.");
  if (Answer.Code != 0) Fail("the desktop portal could not take the screenshot.");
  const QUrl Uri(Answer.Results.value(QStringLiteral("uri")).toString());
  if (!Uri.isLocalFile() || Uri.toLocalFile().isEmpty())
    Fail("the desktop portal's picture is not a local file.");
  return Uri.toLocalFile().toStdString();
}

bool BindShortcut(const std::string &Id, const std::string &Description, const std::string &Trigger,
                  std::function<void()> OnActivated) {
  return TShortcuts::Instance().Bind(QString::fromStdString(Id),
                                     QString::fromStdString(Description),
                                     QString::fromStdString(Trigger), std::move(OnActivated));
}

// MOD_CONTROL and MOD_SHIFT with key 0x74 give "CTRL+SHIFT+F5", as 0x74 - 0x70 + 1 is 5. A key
// outside the function keys, digits and capitals gives an empty string, whatever the modifiers.
std::string ShortcutTrigger(unsigned Modifiers, unsigned VirtualKey) {
  std::string Key;
  if (VirtualKey >= VK_F1 && VirtualKey < VK_F1 + 24) {
    // Appended, not "F" + ...: GCC 12 warns falsely about that operator+.
    Key = 'F';
    Key += std::to_string(VirtualKey - VK_F1 + 1);
  } else if ((VirtualKey >= '0' && VirtualKey <= '9') || (VirtualKey >= 'A' && VirtualKey <= 'Z')) {
    Key = std::string(1, char(VirtualKey));
  } else {
    return {};
  }
  std::string Trigger;
  if (Modifiers & MOD_CONTROL) Trigger += "CTRL+";
  if (Modifiers & MOD_ALT) Trigger += "ALT+";
  if (Modifiers & MOD_SHIFT) Trigger += "SHIFT+";
  if (Modifiers & MOD_WIN) Trigger += "LOGO+";
  return Trigger + Key;
}

} // namespace ui::portal

#include "Portal.moc"
