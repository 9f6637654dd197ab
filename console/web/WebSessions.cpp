/*
 * Keeps the live browser sessions in one map keyed by the cookie token. Open stores a session
 * under one random token and gives it a second, independent one for forms; Find then resets the
 * idle clock that Expire measures against. The functions that end sessions hand back copies, since
 * erasing destroys the stored ones. The map has no lock of its own, so calls must not overlap.
 */
#include "WebSessions.h"

#include <sodium.h>
#include <stdexcept>

std::string WebSessions::RandomToken() {
    if (sodium_init() < 0) throw std::runtime_error("no random source");
    unsigned char bytes[32];
    randombytes_buf(bytes, sizeof bytes);
    char hex[sizeof bytes * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
    return hex;
}

std::string WebSessions::Open(const std::string& nickname, const std::string& address) {
    const std::string token = RandomToken();
    sessions_[token] = Session{nickname, address, RandomToken(), Clock::now()};
    return token;
}

WebSessions::Session* WebSessions::Find(const std::string& token, const std::string& address) {
    // 32 random bytes give 64 digits, so a token of another length cannot match and skips the
    // lookup.
    if (token.size() != 64) return nullptr;
    auto it = sessions_.find(token);
    if (it == sessions_.end() || it->second.address != address) return nullptr;
    it->second.lastUse = Clock::now();
    // The pointer holds until this session is erased; adding others to a std::map does not move
    // it.
    return &it->second;
}

bool WebSessions::FormTokenMatches(const Session& session, const std::string& given) {
    // The lengths must agree first, because sodium_memcmp reads the same number of bytes from both
    // sides.
    return given.size() == session.formToken.size() &&
           sodium_memcmp(given.data(), session.formToken.data(), given.size()) == 0;
}

std::optional<WebSessions::Session> WebSessions::Close(const std::string& token) {
    auto it = sessions_.find(token);
    if (it == sessions_.end()) return std::nullopt;
    Session ended = it->second;
    sessions_.erase(it);
    return ended;
}

std::vector<WebSessions::Session> WebSessions::Expire(int idleMs) {
    std::vector<Session> ended;
    if (idleMs <= 0) return ended;
    const Clock::time_point now = Clock::now();
    for (auto it = sessions_.begin(); it != sessions_.end();) {
        // With idleMs 60000, a session idle for exactly 60000 ms ends and one idle for 59999 ms
        // stays.
        if (now - it->second.lastUse >= std::chrono::milliseconds(idleMs)) {
            ended.push_back(it->second);
            it = sessions_.erase(it);
        } else {
            ++it;
        }
    }
    return ended;
}

std::vector<WebSessions::Session> WebSessions::CloseAll() {
    std::vector<Session> ended;
    for (auto& entry : sessions_)
        ended.push_back(entry.second);
    sessions_.clear();
    return ended;
}
