/*
 * Posts spooled payloads as JSON to the configured URL through libcurl. Send creates the curl
 * handle on first use and keeps it for later items; a 2xx status completes an item and anything
 * else asks for a retry. The failing flag limits the log to the first failure and the recovery.
 */
#include <curl/curl.h>
#include <fmt/core.h>

#include "monitor/log.h"
#include "monitor/network_outputs.h"
#include "monitor/spooled_output.h"

namespace tonlark::monitor {
namespace {

class HttpOutput final : public SpooledOutput {
 public:
  HttpOutput(const OutputConfig& config, const OutputContext& context)
      : SpooledOutput(config, context.SpoolPath) {
    // A function-local static runs the global setup once per process, however many outputs are
    // built.
    static const CURLcode once = curl_global_init(CURL_GLOBAL_DEFAULT);
    (void)once;
  }
  ~HttpOutput() override {
    // This comes before the cleanup because Send uses the handle and headers, and the base
    // destructor could no longer reach this class's overrides.
    Finish(0);
    if (curl_ != nullptr) curl_easy_cleanup(curl_);
    curl_slist_free_all(headers_);
  }

 private:
  static std::size_t Discard(char*, std::size_t size, std::size_t count, void*) {
    // Curl treats a smaller count as a write error, so the ignored body is reported as fully
    // consumed.
    return size * count;
  }
  // Breaks a transfer off when the monitor stops.
  static int Progress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<HttpOutput*>(self)->Stopping() ? 1 : 0;
  }

  Sent Send(const Spool::Item& item) override {
    if (curl_ == nullptr) {
      curl_ = curl_easy_init();
      headers_ = curl_slist_append(headers_, "Content-Type: application/json");
    }
    if (curl_ == nullptr) return Sent::kRetry;
    // The reset clears the options but keeps live connections, so all options are set again for
    // each item.
    curl_easy_reset(curl_);
    curl_easy_setopt(curl_, CURLOPT_URL, Config().Url.c_str());
    curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, headers_);
    // Curl keeps the pointer without copying, so the item must stay unchanged until the transfer
    // returns.
    curl_easy_setopt(curl_, CURLOPT_POSTFIELDS, item.Payload.c_str());
    curl_easy_setopt(curl_, CURLOPT_POSTFIELDSIZE, static_cast<long>(item.Payload.size()));
    // Curl takes whole milliseconds: 2.5 s becomes 2500.
    curl_easy_setopt(curl_, CURLOPT_TIMEOUT_MS, static_cast<long>(Config().Timeout * 1000));
    curl_easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, &HttpOutput::Discard);
    // Curl calls the progress function only with this option at zero.
    curl_easy_setopt(curl_, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl_, CURLOPT_XFERINFOFUNCTION, &HttpOutput::Progress);
    curl_easy_setopt(curl_, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(curl_, CURLOPT_PROTOCOLS_STR, "http,https");
    if (!Config().CaFile.empty()) curl_easy_setopt(curl_, CURLOPT_CAINFO, Config().CaFile.c_str());
    if (!Config().Username.empty()) {
      curl_easy_setopt(curl_, CURLOPT_USERNAME, Config().Username.c_str());
      curl_easy_setopt(curl_, CURLOPT_PASSWORD, Config().Password.c_str());
    }
    const CURLcode result = curl_easy_perform(curl_);
    long status = 0;
    curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &status);
    std::string problem;
    if (result != CURLE_OK) {
      problem = curl_easy_strerror(result);
    } else if (status < 200 || status > 299) {
      problem = fmt::format("HTTP status {}", status);
    }
    if (problem.empty()) {
      if (failing_) LogLine(fmt::format("output {}: delivering again", Config().Name));
      failing_ = false;
      return Sent::kDone;
    }
    // A transfer broken off by stopping is not logged as a failure.
    if (!failing_ && !Stopping()) {
      LogLine(fmt::format("output {}: {}; calls wait in the spool", Config().Name, problem));
    }
    failing_ = true;
    return Sent::kRetry;
  }

  CURL* curl_ = nullptr;
  curl_slist* headers_ = nullptr;
  bool failing_ = false;
};

}  // namespace

std::unique_ptr<Output> MakeHttpOutput(const OutputConfig& config, const OutputContext& context) {
  return std::make_unique<HttpOutput>(config, context);
}

}  // namespace tonlark::monitor
