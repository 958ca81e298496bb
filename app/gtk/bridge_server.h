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
#include <glib.h>
#include <sys/types.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace velmora {

class IDispatch;

class BridgeServer {
public:
    explicit BridgeServer(IDispatch* external);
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
    // Process ids of the connected web processes (for diagnostics and tests).
    std::vector<pid_t> PeerPids() const;

private:
    struct Connection;
    static gboolean OnAccept(gint fd, GIOCondition cond, gpointer self);
    static gboolean OnReadable(gint fd, GIOCondition cond, gpointer conn);
    bool Serve(const std::shared_ptr<Connection>& conn);
    bool ServeFrames(const std::shared_ptr<Connection>& conn, bool* answered);
    void Drop(int fd);

    IDispatch* m_external;
    std::string m_path;
    int m_listenFd = -1;
    guint m_acceptSource = 0;
    std::map<int, std::shared_ptr<Connection>> m_connections;
};

}  // namespace velmora
