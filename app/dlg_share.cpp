// Page handlers that hand the finished ringtone on: to a phone on the same
// network, through a link and its QR code, and to the file manager.
#include <sys/stat.h>

#include <cstdio>

#include "app/texts.h"
#include "app/velmora_dlg.h"
#include "common/json_text.h"
#include "share/local_networks.h"
#include "share/qr_modules.h"
#include "share/share_server.h"
#include "share/show_in_folder.h"

namespace velmora {

namespace {

// What the page shows above a code: the kind of network and the interface.
std::string NetworkLabel(const NetworkAddress& a) {
    return (a.wireless ? _("Wi-Fi ") : _("Network ")) + a.interfaceName;
}

std::string SecondsLeft(const ShareServer& s) {
    return std::to_string((s.Left().count() + 999) / 1000);
}

}  // namespace

std::string CVelmoraDlg::StartSharing(const std::string& path) {
    // One file at a time: a new start ends the earlier one first.
    StopSharing();
    std::string error;
    const auto addresses = PickShareAddresses(InterfaceAddresses(), LocalNetworkFilter());
    std::unique_ptr<ShareServer> server = ShareServer::Start(path, addresses, &error);
    if (!server) {
        std::fprintf(stderr, "velmora: sharing %s: %s\n", path.c_str(), error.c_str());
        return "{\"ok\":false,\"error\":" + JsonQuoted(error) + "}";
    }
    std::string links;
    for (const ShareServer::Link& l : server->Links()) {
        std::string rows;
        for (const std::string& row : QrModules(l.url)) rows += (rows.empty() ? "" : ",") + JsonQuoted(row);
        links += std::string(links.empty() ? "" : ",") + "{\"label\":" + JsonQuoted(NetworkLabel(l.where)) +
                 ",\"address\":" + JsonQuoted(l.where.address) + ",\"url\":" + JsonQuoted(l.url) + ",\"qr\":[" + rows + "]}";
    }
    std::string answer = "{\"ok\":true,\"file\":" + JsonQuoted(server->FileName()) + ",\"left\":" + SecondsLeft(*server) +
                         ",\"links\":[" + links + "]}";
    m_share = std::move(server);
    return answer;
}

void CVelmoraDlg::StopSharing() {
    if (m_share) m_share->Stop();
}

std::string CVelmoraDlg::ShareStatus() const {
    if (!m_share) return "{\"sharing\":false,\"left\":0,\"ended\":\"\",\"downloads\":[]}";
    const ShareServer& s = *m_share;
    const char* ended = s.Ended() == ShareServer::End::TimeUp    ? "time"
                        : s.Ended() == ShareServer::End::Stopped ? "stopped"
                                                                  : "";
    std::string downloads;
    for (const std::string& who : s.Downloads()) downloads += (downloads.empty() ? "" : ",") + JsonQuoted(who);
    return std::string("{\"sharing\":") + (s.Running() ? "true" : "false") + ",\"left\":" + SecondsLeft(s) +
           ",\"ended\":" + JsonQuoted(ended) + ",\"downloads\":[" + downloads + "]}";
}

// True when something shows the file's folder: a file manager, or the
// handler for folders.  False when nothing does (or the file is gone): the
// page then says where the file is, for the person to copy.
int CVelmoraDlg::ShowInFolder(const std::string& path) {
    if (velmora::ShowInFolder(path)) return 1;
    struct stat st;
    std::fprintf(stderr, "velmora: the folder of \"%s\" was not shown: %s\n", path.c_str(),
                 stat(path.c_str(), &st) == 0 ? "no file manager or folder handler answers" : "the file is not there");
    return 0;
}

}  // namespace velmora
