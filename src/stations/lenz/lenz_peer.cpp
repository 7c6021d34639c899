/*
 * Plays the interface's side of a serial line through a pseudo-terminal. The reader thread
 * collects bytes from the master side, cuts them into requests, records each with its time and
 * asks the responder for an answer, which goes back through the same descriptor. One mutex guards
 * the responder, the request list and the stop flag between that thread and the test's; a
 * condition variable wakes waiting tests.
 */
#include "stations/lenz/lenz_peer.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include "stations/hex_bytes.h"

namespace ferrovanta::lenz {

LenzPeer::LenzPeer() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    // After a failure here or in the steps up to the name, master_ is -1, so ok() is false and no
    // reader thread starts.
    if (master_ < 0) return;
    if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
        ::close(master_);
        master_ = -1;
        return;
    }
    char name[128] = {};
    if (::ptsname_r(master_, name, sizeof name) != 0) {
        ::close(master_);
        master_ = -1;
        return;
    }
    path_ = name;
    slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    // Raw from the start: a cooked terminal would echo and translate bytes
    // before the driver has set its line up.
    termios tio{};
    if (slave_ >= 0 && ::tcgetattr(slave_, &tio) == 0) {
        cfmakeraw(&tio);
        ::tcsetattr(slave_, TCSANOW, &tio);
    }
    // Started last, because the loop uses master_ without the lock.
    reader_ = std::thread([this] { read_loop(); });
}

LenzPeer::~LenzPeer() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    // The loop checks the flag on each pass and polls for at most 10 ms. The descriptors are
    // closed only after the join, so it never polls a closed one.
    if (reader_.joinable()) reader_.join();
    if (slave_ >= 0) ::close(slave_);
    if (master_ >= 0) ::close(master_);
}

void LenzPeer::set_responder(Responder responder) {
    std::lock_guard lock(mutex_);
    responder_ = std::move(responder);
}

void LenzPeer::send(const Bytes& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

std::vector<LenzPeer::Request> LenzPeer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::optional<LenzPeer::Request> LenzPeer::await_request(const std::string& hex, std::size_t times) {
    const Bytes wanted = bytes_from_hex(hex);
    std::unique_lock lock(mutex_);
    std::optional<Request> found;
    // Requests already recorded count too, as the predicate runs before the first wait. With times
    // = 2 the second match since the last clear() is returned; after 20 s without it, nothing.
    cv_.wait_for(lock, std::chrono::seconds(20), [&] {
        std::size_t seen = 0;
        for (const Request& r : requests_) {
            if (r.message == wanted && ++seen == times) {
                found = r;
                return true;
            }
        }
        return false;
    });
    return found;
}

bool LenzPeer::await_count(std::size_t count) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, std::chrono::seconds(20), [&] { return requests_.size() >= count; });
}

void LenzPeer::clear() {
    std::lock_guard lock(mutex_);
    requests_.clear();
}

void LenzPeer::read_loop() {
    std::uint8_t buffer[256];
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (stopping_) return;
        }
        pollfd p{master_, POLLIN, 0};
        if (::poll(&p, 1, 10) <= 0 || !(p.revents & POLLIN)) continue;
        const ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n <= 0) continue;
        std::vector<Bytes> answers;
        {
            std::lock_guard lock(mutex_);
            pending_.insert(pending_.end(), buffer, buffer + n);
            // The driver writes whole frames: FF FE, header, data, check byte.
            for (;;) {
                std::size_t start = 0;
                // Skips to the next FF FE but keeps the last byte, which may be the first half of
                // a marker split over two reads: 00 FF leaves FF.
                while (start + 1 < pending_.size() && !(pending_[start] == 0xFF && pending_[start + 1] == 0xFE)) {
                    ++start;
                }
                pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(start));
                if (pending_.size() < 3) break;
                // The header's low four bits count the data bytes; header and check byte add two.
                // For 21 24 05 that is 1 + 2 = 3, or five bytes with FF FE.
                const std::size_t length = (pending_[2] & 0x0F) + 2;
                if (pending_.size() < length + 2) break;
                Bytes message(pending_.begin() + 2, pending_.begin() + 2 + static_cast<std::ptrdiff_t>(length));
                pending_.erase(pending_.begin(), pending_.begin() + 2 + static_cast<std::ptrdiff_t>(length));
                requests_.push_back({message, Clock::now()});
                if (responder_) {
                    // Runs under mutex_, so a responder must not call requests(), clear() or
                    // another method that locks it. Answers are sent after the lock is released.
                    Bytes answer = responder_(message);
                    if (!answer.empty()) answers.push_back(std::move(answer));
                }
            }
            cv_.notify_all();
        }
        for (const Bytes& answer : answers) send(answer);
    }
}

LenzPeer::Responder lenz_answers(std::vector<std::pair<std::string, std::string>> answers) {
    std::vector<std::pair<LenzPeer::Bytes, LenzPeer::Bytes>> table;
    for (const auto& [asked, answer] : answers) table.emplace_back(bytes_from_hex(asked), bytes_from_hex(answer));
    return [table = std::move(table)](const LenzPeer::Bytes& request) -> LenzPeer::Bytes {
        // The first matching entry wins; an unlisted request gets an empty answer, which the read
        // loop takes as silence.
        for (const auto& [asked, answer] : table) {
            if (asked == request) return answer;
        }
        return {};
    };
}

}  // namespace ferrovanta::lenz
