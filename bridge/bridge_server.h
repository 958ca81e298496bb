#pragma once
// The program's end of the page bridge: a private Unix socket.  Every web
// process that shows one of the program's pages connects once; each frame it
// sends is one window.external call, carried out through CExternalDispatch,
// and answered on the same connection.
//
// Connections are accepted on the GTK main loop; their calls are read on the
// server's own thread.  Calls that only read what any thread may read (job
// statuses, constants: IAnyThreadDispatch) are answered right there, so a
// page polling a status does not wake the user-interface thread.  Every
// other call is handed to the main loop and carried out on the
// user-interface thread.  A connection's calls are served one at a time and
// in order: its next call is read only when the answer to the last is out,
// so a read after a call always sees that call's effects.
//
// A call may open something modal (a message box, the file chooser, a page
// dialog) and so run a nested main loop.  The calling page waits in its call
// for the answer, its web process running meanwhile (waiting_calls.h), and
// other connections (a page dialog's page, another call of that process
// made meanwhile) keep being served.  A connection is never served
// re-entrantly: its page cannot send another call on it before it has its
// answer.
//
// A peer that misbehaves cannot hold up the program: answers are written
// without waiting (what the socket does not take yet is sent when the peer
// reads), a connection's next call is read only when its last answer is
// out, a frame larger than any call is refused, and the number of
// connections is capped.
#include <glib.h>
#include <sys/types.h>

#include <cstdint>

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velmora {

class IDispatch;
class IAnyThreadDispatch;

class BridgeServer {
public:
    struct Limits {
        size_t maxConnections = 32;           // web processes: one per view, and reconnects
        uint32_t maxRequestBytes = 4u << 20;  // one call's frame (texts of a page)
    };

    // `anyThread`, when given, answers the calls it can on the server's
    // thread; the rest go to `external` on the user-interface thread.
    explicit BridgeServer(IDispatch* external, IAnyThreadDispatch* anyThread = nullptr)
        : BridgeServer(external, anyThread, Limits{}) {}
    BridgeServer(IDispatch* external, Limits limits) : BridgeServer(external, nullptr, limits) {}
    BridgeServer(IDispatch* external, IAnyThreadDispatch* anyThread, Limits limits);
    ~BridgeServer();
    BridgeServer(const BridgeServer&) = delete;
    BridgeServer& operator=(const BridgeServer&) = delete;

    // Creates the private socket, starts accepting on the default main
    // context and starts the server's thread.  False with `error` when the
    // socket cannot be made.
    bool Start(std::string* error);
    // Ends the server's thread, closes every connection and the socket, and
    // removes its folder.  No call reaches the script object afterwards.
    void Stop();

    const std::string& SocketPath() const { return m_path; }
    // Whether a page's call is being carried out whose web process is
    // blocked until the answer.  A call that waits for the person
    // (CallerRunsWhileItWaits) does not count, unless its page said it is
    // held: its web process goes on running while it waits.
    static bool BlockingCallInProgress() { return s_blockingCalls > 0; }
    // Process ids of the connected web processes (for diagnostics and tests).
    std::vector<pid_t> PeerPids() const;

private:
    struct Connection;
    enum class Step { Continue, WaitForRoom, Close };
    static gboolean OnAccept(gint fd, GIOCondition cond, gpointer self);
    static gboolean OnResumeAccept(gpointer self);
    static gboolean OnHandedOver(gpointer self);
    static gboolean OnWritable(gint fd, GIOCondition cond, gpointer conn);
    static bool Flush(Connection& conn);
    // The server's thread: waits for calls on the connections it holds.
    void ThreadMain();
    // On the server's thread: reads what `conn` sent and answers the calls
    // it may; false when the connection goes to the main loop.
    bool ServeOnThread(Connection& conn);
    void HandOver(Connection& conn);
    // Gives `conn` back to the server's thread, to wait for its next call.
    void WatchRequests(Connection& conn);
    void WatchRoom(Connection& conn);
    void AfterAnswer(const std::shared_ptr<Connection>& conn, Step step);
    std::shared_ptr<Connection> Find(int fd);
    Step ServeFrames(const std::shared_ptr<Connection>& conn);
    void Drop(int fd);

    static inline int s_blockingCalls = 0;
    IDispatch* m_external;
    IAnyThreadDispatch* m_anyThread;
    Limits m_limits;
    std::string m_path;
    int m_listenFd = -1;
    guint m_acceptSource = 0;
    guint m_resumeSource = 0;
    // The server's thread waits on m_epollFd, which holds the connections
    // the thread holds and m_wakeFd, which ends the wait.
    int m_epollFd = -1;
    int m_wakeFd = -1;
    std::atomic<bool> m_stopping{false};
    std::thread m_thread;
    // Connections the server's thread gives to the main loop, and the idle
    // source that takes them there.
    std::mutex m_handedMutex;
    std::deque<std::shared_ptr<Connection>> m_handed;
    guint m_handedSource = 0;
    // Touched on the user-interface thread only.
    std::map<int, std::shared_ptr<Connection>> m_connections;
};

}  // namespace velmora
