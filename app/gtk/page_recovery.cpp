#include "app/gtk/page_recovery.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "app/gtk/gtk_host.h"
#include "app/gtk/recovery_report.h"
#include "app/gtk/view_factory.h"
#include "app/velmora_dlg.h"
#include "common/worker.h"
#include "jobs/jobs.h"

namespace velmora {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kMainWatchKey = "velmora-main-page-recovery";
constexpr const char* kCaption = "Velmora";
constexpr int kMbOkWarning = mb::kOk | mb::kIconWarning;
// How long stopped jobs get to tell how they ended, as at shutdown.
constexpr auto kJobsEndWait = std::chrono::seconds(3);
// A page that ends again this soon after being started again would end
// for ever.
constexpr auto kTooSoon = std::chrono::seconds(10);

void Trace(const std::string& what) {
    // Prints only when the variable is set. Line breaks become blanks so that a message with
    // several job lines stays one line of output.
    if (!std::getenv("VELMORA_TRACE_SHELL")) return;
    std::string line = what;
    for (char& c : line)
        if (c == '\n') c = ' ';
    std::printf("SHELL: %s\n", line.c_str());
    std::fflush(stdout);
}

PageEnd HowItEnded(WebKitWebProcessTerminationReason reason) {
    return reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? PageEnd::OutOfMemory : PageEnd::Crashed;
}

class MainPageWatch {
public:
    MainPageWatch(WebKitWebView* view, CVelmoraDlg& dlg) : m_view(view), m_dlg(dlg) {
        g_signal_connect(view, "web-process-terminated", G_CALLBACK(OnTerminated), this);
        g_signal_connect(view, "notify::uri", G_CALLBACK(OnAddress), this);
    }
    ~MainPageWatch() {
        if (m_poll) g_source_remove(m_poll);
        if (m_tell) g_source_remove(m_tell);
        if (m_loaded) g_signal_handler_disconnect(m_view, m_loaded);
    }

private:
    static void OnTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self) {
        static_cast<MainPageWatch*>(self)->Begin(HowItEnded(reason));
    }

    // The start page keeps its record of the person's work in its address;
    // the last one stays here for the page started again.  Another address
    // (none, as once the process has ended) leaves it as it is.
    static void OnAddress(WebKitWebView* view, GParamSpec*, gpointer self) {
        auto* w = static_cast<MainPageWatch*>(self);
        const char* uri = webkit_web_view_get_uri(view);
        if (w->m_startPage.empty()) w->m_startPage = PageAddress(w->m_dlg.StartPage());
        const PageRecord page = PageRecordIn(uri ? uri : "", w->m_startPage);
        if (!page.startPage || page.record == w->m_record) return;
        w->m_record = page.record;
        Trace("page record: " + w->m_record);
    }

    void Begin(PageEnd how) {
        if (m_poll || m_loaded || m_tell) return;  // already recovering
        Trace("page process ended: main");
        m_how = how;
        // Taken before anything is stopped, because the report tells of a job only if its status
        // differs from the later snapshot.
        m_before = SnapshotJobs(*m_dlg.m_jobs);
        // Nobody polls the jobs of the page that ended: stop them, as
        // leaving the page by a dropped song does.
        m_dlg.BreakAsyncOperation();
        EndRecordedChildren(*m_dlg.m_jobs);
        m_since = Clock::now();
        m_poll = g_timeout_add(100, OnPoll, this);
    }

    static gboolean OnPoll(gpointer self) {
        auto* w = static_cast<MainPageWatch*>(self);
        const bool ending = ActiveJobWorkers() > 0;
        // Still busy workers are given until the limit; after that the recovery goes on without
        // them and the message says so.
        if (ending && Clock::now() - w->m_since < kJobsEndWait) return G_SOURCE_CONTINUE;
        w->m_poll = 0;
        w->Finish(ending);
        return G_SOURCE_REMOVE;
    }

    void Finish(bool stillEnding) {
        IHost* host = m_dlg.Host();
        if (!host) return;  // the window is going
        const auto now = Clock::now();
        const bool again = m_restarted && now - *m_restarted < kTooSoon;
        if (again) {
            const std::string text = MainPageEndedAgainMessage();
            Trace("told: " + text);
            host->MessageBox(text, kMbOkWarning, kCaption);
            EndRecordedChildren(*m_dlg.m_jobs);
            host->EndMainWindow(kIdOk);
            return;
        }
        m_restarted = now;
        m_message = MainPageEndedMessage(m_how, m_before, SnapshotJobs(*m_dlg.m_jobs), stillEnding, !m_record.empty());
        // The message comes over the start page once it is back; the page
        // gets its record back and offers to go on with the song.
        m_loaded = g_signal_connect(m_view, "load-changed", G_CALLBACK(OnLoaded), this);
        LoadPage(m_view, StartPageWithRecord(PageAddress(m_dlg.StartPage()), m_record));
    }

    static void OnLoaded(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
        auto* w = static_cast<MainPageWatch*>(self);
        if (event != WEBKIT_LOAD_FINISHED) return;
        // Good for one load only; otherwise later page loads would bring the message up again.
        g_signal_handler_disconnect(view, w->m_loaded);
        w->m_loaded = 0;
        // Left to an idle so that the box opens after the signal's emission has returned, not
        // inside it.
        w->m_tell = g_idle_add(Tell, w);
    }

    static gboolean Tell(gpointer self) {
        auto* w = static_cast<MainPageWatch*>(self);
        w->m_tell = 0;
        Trace("told: " + w->m_message);
        if (IHost* host = w->m_dlg.Host()) host->MessageBox(w->m_message, kMbOkWarning, kCaption);
        return G_SOURCE_REMOVE;
    }

    WebKitWebView* m_view;
    CVelmoraDlg& m_dlg;
    guint m_poll = 0;
    PageEnd m_how = PageEnd::Crashed;
    JobSnapshot m_before;
    Clock::time_point m_since;
    std::optional<Clock::time_point> m_restarted;
    std::string m_message;
    gulong m_loaded = 0;
    guint m_tell = 0;
    std::string m_startPage;  // its address, once asked
    std::string m_record;     // the start page's record of the work, if any
};

// Handed from one idle to the next: CloseDialog gives up the window reference, TellDialogEnded
// deletes the struct.
struct DialogEnd {
    GtkWidget* window;
    GtkHost* host;
    std::string text;
};

// After the dialog has closed, from the loop it ran in.
gboolean TellDialogEnded(gpointer data) {
    auto* end = static_cast<DialogEnd*>(data);
    if (end->host) end->host->MessageBox(end->text, kMbOkWarning, kCaption);
    delete end;
    return G_SOURCE_REMOVE;
}

// The close box of the dialog, then the message once it has closed.
gboolean CloseDialog(gpointer data) {
    auto* end = static_cast<DialogEnd*>(data);
    // A window that is not realized has no GdkWindow; it gets no event, but the message still
    // follows.
    if (GdkWindow* gw = gtk_widget_get_window(end->window)) {
        GdkEvent* event = gdk_event_new(GDK_DELETE);
        // gdk_event_free drops a reference on the event's window, so the event needs one of its
        // own.
        event->any.window = GDK_WINDOW(g_object_ref(gw));
        event->any.send_event = TRUE;
        gboolean handled = FALSE;
        g_signal_emit_by_name(end->window, "delete-event", event, &handled);
        gdk_event_free(event);
    }
    g_object_unref(end->window);
    end->window = nullptr;
    g_idle_add_full(G_PRIORITY_LOW, TellDialogEnded, end, nullptr);
    return G_SOURCE_REMOVE;
}

}  // namespace

void RecoverMainPageWhenItsProcessEnds(WebKitWebView* view, CVelmoraDlg& dlg) {
    // The view owns the watch, which is deleted with it or when another is set under the same key.
    g_object_set_data_full(G_OBJECT(view), kMainWatchKey, new MainPageWatch(view, dlg),
                           [](gpointer p) { delete static_cast<MainPageWatch*>(p); });
}

void OnViewProcessEnded(WebKitWebView* view, WebKitWebProcessTerminationReason reason, GtkHost* host) {
    std::fprintf(stderr, "velmora: a page's web process ended (%s)\n",
                 reason == WEBKIT_WEB_PROCESS_CRASHED                 ? "crashed"
                 : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "out of memory"
                                                                      : "ended");
    if (g_object_get_data(G_OBJECT(view), kMainWatchKey)) return;  // the main window's own watch
    GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
    if (!GTK_IS_WINDOW(top) || !host) return;
    const char* title = gtk_window_get_title(GTK_WINDOW(top));
    Trace("page process ended: dialog");
    const std::string text = DialogPageEndedMessage(HowItEnded(reason), title ? title : "");
    Trace("told: " + text);
    // The reference keeps the window object valid until the idle runs, even if it is destroyed
    // before then.
    g_idle_add(CloseDialog, new DialogEnd{GTK_WIDGET(g_object_ref(top)), host, text});
}

}  // namespace velmora
