#pragma once
// The program's end of the page bridge: a private Unix socket served from the
// GTK main loop.  Every web process that shows one of the program's pages
// connects once; each frame it sends is one window.external call, carried
// out through CExternalDispatch on the user-interface thread, and answered
// on the same connection.
//
// A call may open something modal (a message box, the file chooser, a page
// dialog) and so run a nested main loop.  The calling page stays blocked in
// its call, while other connections (a page dialog's web process) keep being
// served from that nested loop.  A connection is never served re-entrantly:
// its page cannot send another call before it has its answer.
//
// A peer that misbehaves cannot hold up the program: answers are written
// without waiting (what the socket does not take yet is sent when the peer
// reads), a connection's next call is read only when its last answer is
// out, a frame larger than any call is refused, and the number of
// connections is capped.
#include <glib.h>
#include <sys/types.h>

#include <cstdint>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace velmora {

class IDispatch;

class BridgeServer {
public:
    struct Limits {
        size_t maxConnections = 32;           // web processes: one per view, and reconnects
        uint32_t maxRequestBytes = 4u << 20;  // one call's frame (texts of a page)
    };

    explicit BridgeServer(IDispatch* external) : BridgeServer(external, Limits{}) {}
    BridgeServer(IDispatch* external, Limits limits);
    ~BridgeServer();
    BridgeServer(const BridgeServer&) = delete;
    BridgeServer& operator=(const BridgeServer&) = delete;

    // Creates the private socket and starts accepting on the default main
    // context.  False with `error` when the socket cannot be made.
    bool Start(std::string* error);
    // Closes every connection and the socket, and removes its folder.  No
    // call reaches the script object afterwards.
    void Stop();

    const std::string& SocketPath() const { return m_path; }
    // Whether a page's call is being carried out whose web process is
    // blocked until the answer.  A call that opens a page dialog does not
    // count: its web process goes on running while it waits.
    static bool BlockingCallInProgress() { return s_blockingCalls > 0; }
    // Process ids of the connected web processes (for diagnostics and tests).
    std::vector<pid_t> PeerPids() const;

private:
    struct Connection;
    enum class Step { Continue, WaitForRoom, Close };
    static gboolean OnAccept(gint fd, GIOCondition cond, gpointer self);
    static gboolean OnResumeAccept(gpointer self);
    static gboolean OnReadable(gint fd, GIOCondition cond, gpointer conn);
    static gboolean OnWritable(gint fd, GIOCondition cond, gpointer conn);
    static bool Flush(Connection& conn);
    void WatchRequests(Connection& conn);
    void WatchRoom(Connection& conn);
    std::shared_ptr<Connection> Find(int fd);
    Step Serve(const std::shared_ptr<Connection>& conn);
    Step ServeFrames(const std::shared_ptr<Connection>& conn);
    void Drop(int fd);

    static inline int s_blockingCalls = 0;
    IDispatch* m_external;
    Limits m_limits;
    std::string m_path;
    int m_listenFd = -1;
    guint m_acceptSource = 0;
    guint m_resumeSource = 0;
    std::map<int, std::shared_ptr<Connection>> m_connections;
};

}  // namespace velmora
