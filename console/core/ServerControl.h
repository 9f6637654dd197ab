// Starting and stopping the server, the status display (light, status text, colours, user count)
// and the "&List clients" report. The display is drawn by whoever owns the controls, through the
// StatusView callbacks; the settings are read through accessors at each start.
#pragma once

#include <QString>
#include <QStringList>
#include <exception>
#include <functional>

class TFtpServer;
class TFtpCtrlSocket;
class ActivityLog;

enum class StatusColour { Green, Red };

struct StatusView {
    std::function<void(bool green)> showLight; // true: green light shown, red hidden; false: the reverse
    std::function<void(const QString&)> setStatusText;
    std::function<void(StatusColour)> setStatusColour; // of the status, address and user-count labels
    std::function<void(const QString&)> setClientCountText;
    // The port after the address while listening (":62151"); empty for port 21 and when stopped.
    std::function<void(const QString&)> setPortText;
    std::function<void()> repaintNow;
};

// The texts of the port dialog's boxes and the address label, read at each start.
struct StartSettings {
    std::function<QString()> portText;       // five digits, e.g. "62151"
    std::function<QString()> pasvRangeText;  // three digits
    std::function<QString()> maxClientsText; // two digits
    std::function<QString()> addressText;    // the caption of the address label
};

// Values applied to the server before it starts.
struct ServerParameters {
    QString port; // as given to the server ("00021", "62151", "0" for any)
    int pasvPortRangeStart = 0;
    int pasvPortRangeSize = 0;
    QString pasvIpAddr; // announced in passive replies; empty: the connection's own address
    int maxClients = 0; // simultaneous connections; 0 or less: no limit
};

class ServerControl {
public:
    static inline const QString kRunningText = QStringLiteral("Server is Running @ ");
    static inline const QString kStoppedText = QStringLiteral("Server is Stopped @ ");

    ServerControl(TFtpServer& server, StartSettings settings, StatusView view, ActivityLog& log);

    // Reads the boxes and the address label, applies them and starts listening. A box that does
    // not hold a decimal number, a value the server refuses or a listener that cannot open leaves
    // the status stopped, writes the error to the log and raises an error that names the port and
    // the cause in plain words; the settings applied before that step stay applied.
    void StartServer();
    // Shows the starting status, adds the notice line, applies `parameters` and starts listening.
    void StartWith(const ServerParameters& parameters);
    // Stops listening, disconnects every client and shows the stopped status.
    void StopServer();

    // The server's OnStart and OnStop.
    void ServerStarted();
    void ServerStopped();
    // The server's OnClientConnect and OnClientDisconnect: a log line, then the user count.
    void ClientConnected(TFtpCtrlSocket& client);
    void ClientDisconnected(TFtpCtrlSocket& client);

    // Rewrites the user count ("with 1 user", "with 3 users"), counted afresh.
    void UpdateClientCount();
    // After `client` has come into the server's list or left it.
    void UpdateClientCount(TFtpCtrlSocket& client, bool arrived);
    // After a reply to a client (a login or a new USER changes who is logged in): rewritten only
    // when the count changed.
    void ClientAnswered();
    // While strangers are turned away the count says so ("with 1 user, strangers turned away").
    void SetStrangersTurnedAway(bool active);
    // The friends logged in: addresses with a logged-in client (a program's several connections
    // count once; connections that have not logged in do not count).
    static int CountUsers(const TFtpServer& server);
    static QString UserCountText(int users);
    // "&List clients": one line per client, or one "No client" line.
    void ListClients();

    // Reads a box's text as a decimal number; raises "'%s' is not a valid integer value".
    static int DecimalValue(const QString& text);
    // The address label's caption with every space removed.
    static QString WithoutSpaces(const QString& text);
    // The address the server announces in its PASV replies, from the address label's caption: the
    // caption without spaces, or empty (the control connection's own address) for an IPv6
    // address, which a PASV reply cannot carry.
    static QString PassiveAddress(const QString& caption);
    // The message of a failed start on the port of `portText`, in plain words.
    static QString StartFailureMessage(const QString& portText, const std::exception& error);

    TFtpServer& server() { return server_; }

    // Called once the listener is open (after each successful start) and once a stop has
    // disconnected every client; the router's port forwarding follows them.
    void SetListeningHooks(std::function<void()> started, std::function<void()> stopped) {
        started_ = std::move(started);
        stopped_ = std::move(stopped);
    }

private:
    void ShowStarting();
    void ShowStopped();
    [[noreturn]] void StartFailed(const QString& portText, const std::exception& error);

    TFtpServer& server_;
    StartSettings settings_;
    StatusView view_;
    ActivityLog& log_;
    std::function<void()> started_;
    std::function<void()> stopped_;
    int users_ = 0; // CountUsers(server_) as last shown
    bool strangersTurnedAway_ = false;
    void ShowUserCount();
};
