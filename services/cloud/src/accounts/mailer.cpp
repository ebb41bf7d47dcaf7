/*
 * Delivers plain-text mail in one of two ways chosen once by make_mailer: through libcurl's SMTP
 * client, or by appending to a local file. Both senders work synchronously and turn a failure into
 * a std::runtime_error, so callers need not know which one they hold. For SMTP, the whole message
 * is built in memory first and then handed to libcurl piece by piece through a read callback.
 */
#include "accounts/mailer.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

#include "util/clock.hpp"

namespace zavo::cloud {

namespace {

class OutboxMailer final : public Mailer {
 public:
  explicit OutboxMailer(std::filesystem::path file) : file_(std::move(file)) {}

  void send(const std::string& to, const std::string& subject, const std::string& text) override {
    std::string entry =
        "--- " + now_iso() + "\nPara: " + to + "\nAssunto: " + subject + "\n\n" + text + "\n";
    // The mode 0600 applies only when this call creates the file. O_APPEND puts each entry at the
    // current end, even if another process has written meanwhile.
    int fd = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) throw std::runtime_error("cannot open outbox");
    ssize_t n = ::write(fd, entry.data(), entry.size());
    ::close(fd);
    // Checked after the close so that the descriptor is released on failure too. A short write
    // counts as a failure, though the part already written stays in the file.
    if (n != static_cast<ssize_t>(entry.size())) throw std::runtime_error("cannot write outbox");
  }

 private:
  std::filesystem::path file_;
};

struct Upload {
  std::string data;
  std::size_t offset = 0;
};

// libcurl calls this until it returns 0, which ends the message. With 100 bytes of data and a
// 64-byte buffer it returns 64, 36, then 0. offset never passes data.size(), so the subtraction
// cannot wrap.
std::size_t read_upload(char* buf, std::size_t size, std::size_t count, void* user) {
  auto* up = static_cast<Upload*>(user);
  std::size_t n = std::min(size * count, up->data.size() - up->offset);
  up->data.copy(buf, n, up->offset);
  up->offset += n;
  return n;
}

class SmtpMailer final : public Mailer {
 public:
  explicit SmtpMailer(SmtpSettings s) : s_(std::move(s)) {}

  void send(const std::string& to, const std::string& subject, const std::string& text) override {
    CURL* curl = curl_easy_init();
    if (curl == nullptr) throw std::runtime_error("curl init failed");
    // Mail needs CRLF line ends, and the empty line separates headers from text. `up` must live
    // until curl_easy_perform returns, as libcurl is given only its address.
    Upload up{"From: " + s_.from + "\r\nTo: " + to + "\r\nSubject: " + subject +
              "\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" + text + "\r\n"};
    // libcurl does not copy this list, so it is freed only after the transfer.
    curl_slist* rcpt = curl_slist_append(nullptr, to.c_str());
    curl_easy_setopt(curl, CURLOPT_URL, s_.url.c_str());
    if (!s_.username.empty()) {
      curl_easy_setopt(curl, CURLOPT_USERNAME, s_.username.c_str());
      curl_easy_setopt(curl, CURLOPT_PASSWORD, s_.password.c_str());
    }
    curl_easy_setopt(curl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_TRY));
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, s_.from.c_str());
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, rcpt);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, read_upload);
    curl_easy_setopt(curl, CURLOPT_READDATA, &up);
    // Makes libcurl send a message taken from the read callback; without it the SMTP transfer
    // would carry no mail.
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    // Bounds the whole transfer in seconds, and so how long a caller of send can be blocked in it.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
    CURLcode rc = curl_easy_perform(curl);
    curl_slist_free_all(rcpt);
    curl_easy_cleanup(curl);
    // Thrown only after the list and handle are freed, so a failure leaks neither.
    if (rc != CURLE_OK) throw std::runtime_error(std::string("smtp: ") + curl_easy_strerror(rc));
  }

 private:
  SmtpSettings s_;
};

}  // namespace

std::unique_ptr<Mailer> make_mailer(const Config& cfg) {
  if (!cfg.smtp.url.empty()) return std::make_unique<SmtpMailer>(cfg.smtp);
  return std::make_unique<OutboxMailer>(cfg.data_dir / "outbox.txt");
}

}  // namespace zavo::cloud
