// The mod sites' HTTPS client over libcurl. Everything a site sends is hostile:
// the body is capped as it arrives, the header block is bounded, and neither
// the first address nor a redirect may leave https (plain HTTP to 127.0.0.1
// only where the transport allows it, for tests).
#include "hm/mods/web/http.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <mutex>

#include "hm/core/text.hpp"
#include "hm/mods/site/buffer.hpp"

namespace hm::mods {
namespace {

// libcurl's global set-up is not thread-safe and must precede every agent;
// worker threads make agents at any time.
void global_init_once() {
    // A second thread that arrives during the set-up waits in call_once until it is done, so no
    // caller goes on with libcurl half ready.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct ListDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;
using List = std::unique_ptr<curl_slist, ListDeleter>;

// curl_slist_append gives the list's head, or null (and the list unchanged)
// when it runs out of memory.
bool append(List& list, const std::string& line) {
    curl_slist* head = curl_slist_append(list.get(), line.c_str());
    if (head == nullptr) return false;
    (void)list.release();
    // The old head was released first because the new head is usually the same node: a plain reset
    // would free the very list it is about to hold.
    list.reset(head);
    return true;
}

bool is_success(long status) { return status >= 200 && status <= 299; }

// What follows the prefix must be the end, a port or a path. A longer host that merely begins with
// the same characters goes on with a digit, a dot or a letter and is refused.
bool is_loopback_http(std::string_view url) {
    constexpr std::string_view kPrefix = "http://127.0.0.1";
    if (!url.starts_with(kPrefix)) return false;
    const std::string_view rest = url.substr(kPrefix.size());
    return rest.empty() || rest.front() == ':' || rest.front() == '/';
}

// libcurl hands over header lines with their line ending, so the right side also drops CR and LF.
// The result is a view into the argument.
std::string_view trim_ows(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
        s.remove_suffix(1);
    }
    return s;
}

// What one call gathers while libcurl runs its callbacks.
struct Transfer {
    // Borrowed from http_send's arguments, which outlive the transfer.
    const HttpRequest* request = nullptr;
    const HttpProgress* progress = nullptr;
    CURL* easy = nullptr;
    HttpHeaders headers;
    // Counts the header lines of the current answer without its status line, so a chain of
    // redirects does not add up.
    std::size_t header_bytes = 0;
    bool headers_too_large = false;
    bool body_started = false;
    // Marks a stop made on purpose: libcurl then reports an error, but http_send still returns the
    // answer with its status.
    bool stopped_for_status = false;
    bool too_large = false;
    // Filled at the first chunk of the body; empty when the length is absent or unreadable.
    std::optional<std::uint64_t> total;
    std::vector<std::byte> body;
};

std::optional<std::uint64_t> stated_length(const HttpHeaders& headers) {
    const auto value = find_header(headers, "content-length");
    if (!value) return std::nullopt;
    return parse_content_length(*value);
}

// Every header line of every answer on the way (redirects, 100 Continue):
// a status line starts the next answer's headers afresh.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    const std::string_view line(data, n);
    if (line.starts_with("HTTP/")) {
        t.headers.clear();
        t.header_bytes = 0;
        return n;
    }
    t.header_bytes += n;
    // Returning 0 for a line that has bytes makes libcurl abort with a general write error; the
    // flag keeps the real reason for http_send.
    if (t.header_bytes > kMaxAnswerHeaderBytes) {
        t.headers_too_large = true;
        return 0;
    }
    const auto colon = line.find(':');
    // The blank line that ends the header block has no colon and is passed over here.
    if (colon == std::string_view::npos) return n;
    t.headers.emplace_back(std::string(line.substr(0, colon)), std::string(trim_ows(line.substr(colon + 1))));
    return n;
}

// The body, chunk by chunk (at most 64 KiB each). Returning less than was
// given stops the transfer.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    // The headers are complete by the first chunk, so the status is judged and the room reserved
    // once, before a byte is stored.
    if (!t.body_started) {
        t.body_started = true;
        long status = 0;
        curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
        if (!t.request->read_failed_body && !is_success(status)) {
            t.stopped_for_status = true;
            return 0;
        }
        t.total = stated_length(t.headers);
        if (t.total && *t.total > 0) {
            // The stated length is the site's word, so it is bounded twice before memory is set
            // aside. With max_body at 100, a stated 5000 reserves no more than 100.
            const std::uint64_t room = std::min({*t.total, kMaxBodyReserve, t.request->max_body});
            reserve_body(t.body, static_cast<std::size_t>(room));
        }
    }
    if (n == 0) return 0;
    // The subtraction cannot wrap, because every chunk is checked before it is stored and the body
    // so never passes max_body. With a cap of 10 and 8 bytes held, a chunk of 2 fits and one of 3
    // is refused.
    if (n > t.request->max_body - t.body.size()) {
        t.too_large = true;
        return 0;
    }
    const auto* bytes = reinterpret_cast<const std::byte*>(data);
    t.body.insert(t.body.end(), bytes, bytes + n);
    if (*t.progress) (*t.progress)(t.total, t.body.size());
    return n;
}

std::string too_large_text(std::uint64_t cap) { return fmt::format("the download is larger than {} bytes", cap); }

}  // namespace

// Takes digits with at most one plus sign before them: "+12" gives 12, while "++12", "12, 12" and
// an empty value give nothing.
std::optional<std::uint64_t> parse_content_length(std::string_view value) {
    value = trim_ows(value);
    for (const char c : value) {
        const auto b = static_cast<unsigned char>(c);
        if (b != '\t' && (b < 0x20 || b > 0x7E)) return std::nullopt;
    }
    if (!value.empty() && value.front() == '+') value.remove_prefix(1);
    if (value.empty()) return std::nullopt;
    std::uint64_t out = 0;
    for (const char c : value) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tests for overflow before multiplying. With 1844674407370955161 so far, a 5 still fits
        // and gives UINT64_MAX; for a 6 the limit is one lower, and the value is refused.
        if (out > (UINT64_MAX - digit) / 10) return std::nullopt;
        out = out * 10 + digit;
    }
    return out;
}

// Names are compared without regard to ASCII case and the first match wins. The view points into
// headers and lasts only as long as that entry does.
std::optional<std::string_view> find_header(const HttpHeaders& headers, std::string_view name) {
    const std::string wanted = core::ascii_lower(name);
    for (const auto& [key, value] : headers) {
        if (core::ascii_lower(key) == wanted) return std::string_view(value);
    }
    return std::nullopt;
}

// A failure means that no answer could be had; a 404 is an answer, and callers must look at its
// status. The callbacks fill t while curl_easy_perform runs, and their flags are sorted out
// afterwards.
std::expected<HttpAnswer, HttpFailure> http_send(const HttpRequest& request, const ModSiteTransport& transport,
                                                 const HttpProgress& progress) {
    const bool post = request.method == "POST";
    if (!post && request.method != "GET") {
        return std::unexpected(HttpFailure{fmt::format("the method {} is not supported", request.method)});
    }
    global_init_once();
    const Easy easy(curl_easy_init());
    if (!easy) return std::unexpected(HttpFailure{"could not make an HTTP agent"});
    CURL* c = easy.get();

    Transfer t;
    t.request = &request;
    t.progress = &progress;
    t.easy = c;
    char error_text[CURL_ERROR_SIZE] = {};

    // libcurl does not copy the list, so it has to live until the transfer is over.
    List headers;
    bool listed = true;
    for (const auto& [name, value] : request.headers) {
        // "Name:" alone would tell libcurl to drop its own header of that
        // name; "Name;" sends the header with an empty value.
        listed = listed && append(headers, value.empty() ? name + ";" : fmt::format("{}: {}", name, value));
    }
    // libcurl would wait for a "100 Continue" before sending a large body.
    if (post) listed = listed && append(headers, "Expect:");
    // After one failed append the && skips the later ones, so this single check covers them all.
    // Going on would send a request with headers left out.
    if (!listed) return std::unexpected(HttpFailure{"out of memory for the request's headers"});

    // Both the setting and the address must agree. Redirects stay limited to https even then.
    const bool plain = transport.loopback_http && is_loopback_http(request.url);
    curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
    // Keeps libcurl from using signals for timeouts, which does not suit a program with worker
    // threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, plain ? "http,https" : "https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, request.max_redirects > 0 ? 1L : 0L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, request.max_redirects);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(transport.timeout.count()));
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (transport.ca_bundle) curl_easy_setopt(c, CURLOPT_CAINFO, transport.ca_bundle->c_str());
    // Refuses early when the site states too large a length; on_body catches answers that state
    // none or send more.
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.max_body));
    curl_easy_setopt(c, CURLOPT_BUFFERSIZE, 65'536L);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &on_header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_text);
    if (headers) curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    if (post) {
        // libcurl keeps just a pointer to the POST data, so an absent body needs a string that
        // outlives this block. The size is set apart, so zero bytes in a body do not end it.
        static const std::string kEmpty;
        const std::string& body = request.body ? *request.body : kEmpty;
        curl_easy_setopt(c, CURLOPT_POST, 1L);
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.c_str());
    }

    const CURLcode rc = curl_easy_perform(c);
    // The flags come before rc, since a stop made by a callback would otherwise show up as
    // libcurl's general write error.
    if (t.too_large || rc == CURLE_FILESIZE_EXCEEDED) {
        return std::unexpected(HttpFailure{too_large_text(request.max_body)});
    }
    if (t.headers_too_large) {
        return std::unexpected(HttpFailure{fmt::format("the answer's headers are larger than {} bytes",
                                                       kMaxAnswerHeaderBytes)});
    }
    if (rc != CURLE_OK && !t.stopped_for_status) {
        // The buffer has the more exact text, but libcurl may leave it empty.
        return std::unexpected(HttpFailure{error_text[0] != '\0' ? std::string(error_text)
                                                                 : std::string(curl_easy_strerror(rc))});
    }
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    HttpAnswer answer;
    answer.status = static_cast<std::uint16_t>(std::clamp(status, 0L, 999L));
    // Without a body on_body never ran, so the length is read from the headers here, before they
    // are moved away.
    answer.total = t.body_started ? t.total : stated_length(t.headers);
    answer.headers = std::move(t.headers);
    answer.body = std::move(t.body);
    if (t.stopped_for_status) answer.body.clear();
    return answer;
}

HttpProgress progress_to(const ModSiteJob& job) { return progress_to(job.sender); }

HttpProgress progress_to(const core::Sender<ModBrowseMessage>& to) {
    // The callback keeps its own clone: the job may be moved meanwhile.
    return [sender = to](std::optional<std::uint64_t> total, std::uint64_t received) mutable {
        // A pane that is gone refuses the message; the download goes on.
        (void)sender.send(mod_browse_message::Progress{total, received});
    };
}

namespace {

std::expected<std::vector<std::byte>, ModSiteError> fetch_body(const std::string& url,
                                                               const ModSiteTransport& transport,
                                                               std::uint64_t cap, const HttpProgress& progress) {
    HttpRequest request;
    request.url = url;
    request.max_body = cap;
    // The caller gets just the status of a failed download, so on_body stops before storing the
    // error page.
    request.read_failed_body = false;
    auto answer = http_send(request, transport, progress);
    if (!answer) return std::unexpected(mod_site_error::CouldNotReach{std::move(answer.error().text)});
    if (!is_success(answer->status)) {
        return std::unexpected(mod_site_error::Status{answer->status, "the download failed"});
    }
    // The body is a member of answer, so without the move it would be copied.
    return std::move(answer->body);
}

}  // namespace

std::expected<std::vector<std::byte>, ModSiteError> http_download(const std::string& url, const ModSiteJob& job) {
    return fetch_body(url, job.transport, kMaxDownloadBytes, progress_to(job));
}

// The empty progress function is tested in on_body and simply not called.
std::expected<std::vector<std::byte>, ModSiteError> http_fetch(const std::string& url,
                                                               const ModSiteTransport& transport) {
    return fetch_body(url, transport, kMaxFetchBytes, {});
}

}  // namespace hm::mods
