// The friends logged in through the web page. A session is a random token in a cookie, known
// only here: it names the nickname, the address it was made from (a cookie sent from another
// address is not honoured) and the token that every form changing something must carry. A
// session ends at logout, after the idle time-out and with the server's stop.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

class WebSessions {
public:
    using Clock = std::chrono::steady_clock;

    struct Session {
        std::string nickname;
        std::string address;
        std::string formToken; // the CSRF token of every form of this session
        Clock::time_point lastUse{};
    };

    // A new session for the address; gives its cookie token.
    std::string Open(const std::string& nickname, const std::string& address);
    // The live session of `token` used from `address` (its idle time counts afresh), or nullptr.
    Session* Find(const std::string& token, const std::string& address);
    // True when `given` is the session's form token (compared in constant time).
    static bool FormTokenMatches(const Session& session, const std::string& given);
    // Ends the session of the token; gives it (for the log) when there was one.
    std::optional<Session> Close(const std::string& token);
    // Ends the sessions idle for `idleMs` (0 or less: none) and gives them (for the log).
    std::vector<Session> Expire(int idleMs);
    // Ends every session and gives them.
    std::vector<Session> CloseAll();
    size_t Count() const { return sessions_.size(); }

    // 32 random bytes as 64 hexadecimal digits, from the system's random source.
    static std::string RandomToken();

private:
    std::map<std::string, Session> sessions_;
};
