#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct pg_conn;
struct pg_result;

namespace kavlo {

// A failed PostgreSQL call: the server's SQLSTATE (empty when the connection itself failed)
// and its primary message on one line. Never holds a password.
class PgError : public std::runtime_error {
  public:
    PgError(std::string sqlstate, const std::string& message)
        : std::runtime_error(message), sqlstate_(std::move(sqlstate)) {}
    const std::string& sqlstate() const { return sqlstate_; }
    // 42501: the role lacks a right.
    bool PermissionDenied() const { return sqlstate_ == "42501"; }

  private:
    std::string sqlstate_;
};

// The rows of one result.
class PgRows {
  public:
    explicit PgRows(pg_result* result);
    ~PgRows();
    PgRows(PgRows&& other) noexcept;
    PgRows(const PgRows&) = delete;
    PgRows& operator=(const PgRows&) = delete;

    int Count() const;
    std::string_view Text(int row, int column) const;
    bool IsNull(int row, int column) const;

  private:
    pg_result* result_;
};

struct PgSettings {
    std::string connection;  // libpq URI or key=value text
    std::string password;    // kept out of the connection text
    std::chrono::seconds connectTimeout{5};
    std::chrono::milliseconds statementTimeout{15000};
    std::string applicationName = "kavlo-server";  // as the database's activity view shows it
};

// One blocking libpq connection. Statements take their inputs as parameters, never as text
// joined into SQL.
class PgConnection {
  public:
    // Throws PgError when the server cannot be reached or refuses the login.
    explicit PgConnection(const PgSettings& settings);
    ~PgConnection();
    PgConnection(const PgConnection&) = delete;
    PgConnection& operator=(const PgConnection&) = delete;

    // Throws PgError when the statement fails.
    PgRows Exec(const std::string& sql, const std::vector<std::string>& params = {});
    // Several statements without parameters, in one message. Throws PgError.
    void ExecScript(const std::string& sql);
    // Hands every statement to `echo` before it runs (with its parameters, if any, in a comment
    // after it), for an administrator to read what is done.
    void EchoStatements(std::function<void(const std::string&)> echo) { echo_ = std::move(echo); }
    bool Alive() const;
    // Open, outside any transaction, and with nothing waiting to be read: a connection the
    // server ended (a restart, an idle timeout) has its closing message or end of stream
    // waiting, and one left in a transaction would carry its state to the next request.
    bool ReadyForReuse() const;
    // `name` quoted as an SQL identifier.
    std::string Identifier(const std::string& name) const;
    // `text` quoted as an SQL literal.
    std::string Literal(const std::string& text) const;
    pg_conn* raw() { return conn_; }

    // `text` with `secret` written as *** and on one line.
    static std::string Scrub(std::string text, const std::string& secret);

  private:
    // `result` when it holds rows or success; else clears it and throws PgError.
    pg_result* Checked(pg_result* result);

    pg_conn* conn_ = nullptr;
    std::string password_;
    std::function<void(const std::string&)> echo_;
};

}  // namespace kavlo
