/*
 * Runs a page's GET on a worker and leaves the outcome in the job state. LaunchHttpRequest fills
 * one record; its first callback takes a generation through BeginHttpRequest, its second fetches
 * and publishes. The fetch itself holds no lock: the generation number alone links start and
 * finish. Failures travel as response text, so the status becomes done for them too.
 */
#include "net/http_request.h"

#include <glib.h>

#include <mutex>
#include <string_view>

#include "common/page_contract.h"
#include "common/worker.h"
#include "net/user_agent.h"

namespace velmora {

namespace {

// Serialises a request's start against an older request's publishing, so an
// older worker can never write into the fields of a newer request.
std::mutex& PublishMutex() {
    static std::mutex m;
    return m;
}

void Publish(JobState& state, uint64_t generation, std::string text) {
    std::lock_guard<std::mutex> lock(PublishMutex());
    // The check and both writes share one lock, so BeginHttpRequest cannot slip in between. If
    // generation 4 finishes after 5 has begun, its text is dropped and the status stays untouched.
    if (state.m_xhGeneration.load(std::memory_order_relaxed) != generation) return;
    state.SetXhResponse(std::move(text));
    // Stored after the text, so a reader that acquires this status also sees the finished
    // response.
    state.m_xhStatus.store(kRequestDone, std::memory_order_release);
}

// Only absolute http and https addresses are fetched; anything else is an
// address the client refuses.
bool AddressAccepted(const std::string& url) {
    // c_str() ends at the first zero byte, so libcurl would otherwise check and fetch a shorter
    // address than the one given.
    if (url.find('\0') != std::string::npos) return false;
    CURLU* parsed = curl_url();
    if (!parsed) return false;
    bool ok = false;
    // With no flags the parser guesses no scheme, so "example.com/a" is refused.
    if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
        char* scheme = nullptr;
        if (curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK && scheme) {
            std::string_view s(scheme);
            ok = s == "http" || s == "https";
            curl_free(scheme);
        }
    }
    curl_url_cleanup(parsed);
    return ok;
}

// libcurl calls this once per piece, and the data has no terminating zero. Returning any other
// count would end the transfer as a write error.
size_t AppendBody(char* data, size_t size, size_t count, void* userdata) {
    static_cast<std::string*>(userdata)->append(data, size * count);
    return size * count;
}

}  // namespace

std::string DeclaredCharset(const std::string& contentType) {
    // Lowercasing keeps the length, so positions found in this copy also fit contentType, from
    // which the value is taken with its case intact. In "text/html; charset=ISO-8859-1" the ';' is
    // at 9, the name at 11 and the value at 19.
    std::string lower = contentType;
    for (char& c : lower) c = static_cast<char>(g_ascii_tolower(c));
    // Parameters follow the media type after ';'.
    for (size_t at = lower.find(';'); at != std::string::npos; at = lower.find(';', at + 1)) {
        size_t p = at + 1;
        while (p < lower.size() && (lower[p] == ' ' || lower[p] == '\t')) ++p;
        // After a trailing ';' p equals the length, which compare accepts; it simply does not
        // match.
        if (lower.compare(p, 8, "charset=") != 0) continue;
        p += 8;
        std::string value;
        if (p < contentType.size() && contentType[p] == '"') {
            size_t end = contentType.find('"', p + 1);
            // A missing closing quote takes the rest of the text.
            value = contentType.substr(p + 1, end == std::string::npos ? std::string::npos : end - p - 1);
        } else {
            size_t end = contentType.find_first_of("; \t", p);
            value = contentType.substr(p, end == std::string::npos ? std::string::npos : end - p);
        }
        return value;
    }
    return {};
}

std::string DecodeBody(const std::string& body, const std::string& contentType) {
    const std::string charset = DeclaredCharset(contentType);
    if (charset.empty() || g_ascii_strcasecmp(charset.c_str(), "utf-8") == 0 ||
        g_ascii_strcasecmp(charset.c_str(), "utf8") == 0)
        return body;
    gsize written = 0;
    GError* error = nullptr;
    // The explicit lengths, here and in the copy below, keep zero bytes inside the text.
    gchar* text = g_convert(body.data(), static_cast<gssize>(body.size()), "UTF-8", charset.c_str(), nullptr,
                            &written, &error);
    if (!text) {
        g_clear_error(&error);
        return body;
    }
    std::string out(text, written);
    g_free(text);
    return out;
}

uint64_t BeginHttpRequest(JobState& state) {
    // A late older result either lands before this lock and is cleared below, or finds the new
    // number and is dropped.
    std::lock_guard<std::mutex> lock(PublishMutex());
    uint64_t generation = state.m_xhGeneration.load(std::memory_order_relaxed) + 1;
    state.m_xhGeneration.store(generation, std::memory_order_relaxed);
    Store(state.m_xhStatus, kRequestRunning);
    state.SetXhResponse({});
    return generation;
}

std::string FetchForPage(const HttpRequestParams& job, std::string* why) {
    std::string ignored;
    if (!why) why = &ignored;
    why->clear();
    CurlPtr curl = job.clientUnavailable ? nullptr : NewCurl();
    if (!curl) {
        *why = "no HTTP client could be made";
        if (job.fatalBox) job.fatalBox(kFatalBoxText);
        return kXhCreateError;
    }
    CURL* c = curl.get();
    if (!AddressAccepted(job.url) || curl_easy_setopt(c, CURLOPT_URL, job.url.c_str()) != CURLE_OK) {
        *why = "\"" + job.url + "\" is no http or https address";
        return kXhOpenError;
    }

    StallWatch stall(job.timeouts.stall);
    SetCommonOptions(c, job.timeouts, &stall);
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    // AddressAccepted sees just the first address; this keeps a redirect from leading to another
    // scheme.
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 20L);
    curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");  // whatever libcurl can decode

    // The header goes out even when the text is empty: "User-Agent;" sends it
    // with no value.
    CurlListPtr headers;
    if (job.userAgent.empty()) {
        headers.reset(curl_slist_append(nullptr, "User-Agent;"));
        if (!headers) {
            *why = "no memory for the request's headers";
            return kXhSendError;
        }
        // libcurl does not copy the list, so headers must live until the transfer ends.
        curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    } else {
        curl_easy_setopt(c, CURLOPT_USERAGENT, job.userAgent.c_str());
    }

    std::string body;
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, AppendBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
    char detail[CURL_ERROR_SIZE] = "";
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, detail);

    // The transfer is synchronous and runs to its end: the break flag does not
    // shorten it, and a completed reply is always stored, whatever its status.
    if (const CURLcode rc = curl_easy_perform(c); rc != CURLE_OK) {
        *why = "\"" + job.url + "\": " + (detail[0] ? detail : curl_easy_strerror(rc));
        // Whatever part of the body had arrived is discarded.
        return kXhSendError;
    }
    char* contentType = nullptr;
    // The pointer belongs to the handle and stays null when the reply has no Content-Type.
    curl_easy_getinfo(c, CURLINFO_CONTENT_TYPE, &contentType);
    return DecodeBody(body, contentType ? contentType : "");
}

void HttpRequestThread(JobState& state, const HttpRequestParams& job) {
    std::string why;
    std::string response = FetchForPage(job, &why);
    // An empty reason is the sign of success; the response text is not examined.
    if (!why.empty()) ReportJobFailure(JobName::PageRequest, why);
    Publish(state, job.generation, std::move(response));
}

bool LaunchHttpRequest(const JobStatePtr& state, const std::string& url, FatalBoxFn fatalBox) {
    // The launch gives the request its generation before the worker starts.
    auto job = std::make_shared<HttpRequestParams>();
    job->url = url;
    job->userAgent = GetUserAgent();
    job->fatalBox = std::move(fatalBox);
    // Both callbacks share one record, so the generation written by the first is what the worker
    // later reads.
    return LaunchJob(
        state, [job](JobState& s) { job->generation = BeginHttpRequest(s); },
        [job](JobState& s) { HttpRequestThread(s, *job); });
}

}  // namespace velmora
