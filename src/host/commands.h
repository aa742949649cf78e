#pragma once

// The command surface: a table of named commands, the argument decoding every command
// shares, and the dispatch that checks the caller's grant before any command code runs.

#include "command_contract.h"
#include "json.h"
#include "result.h"

#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace qb {

struct App;
struct Invocation;

// A command's failure: a short text for the user, passed to the page unchanged, and the code
// the page decides by ("failed" unless the command says more).
class CommandError : public std::runtime_error {
  public:
    explicit CommandError(const std::string& text, std::string code = "failed")
        : std::runtime_error(text), m_code(std::move(code)) {}
    // A step's failure as the command's: its code and text to the page, its detail to the log.
    explicit CommandError(const Failure& failure)
        : std::runtime_error(failure.text), m_code(failure.code), m_detail(failure.detail) {}
    const std::string& code() const { return m_code; }
    const std::string& detail() const { return m_detail; }

  private:
    std::string m_code;
    std::string m_detail;
};

// For a step a command cannot go on without: its failure is the command's.
inline void throw_if_failed(const Result<void>& step) {
    if (!step.ok()) throw CommandError(step.failure());
}

// The argument object of one call, with typed readers. A missing member and null are the
// same; a member of the wrong type fails the call with a text naming the argument. With the
// command's contract, reading an argument the contract does not declare, or reading it as
// another type or a required argument it declares optional, is our fault: std::logic_error.
class Args {
  public:
    explicit Args(Json object, std::string caller = {}, const CommandSpec* contract = nullptr)
        : m_object(std::move(object)), m_caller(std::move(caller)), m_contract(contract) {}

    // The label of the web view the call came from, as the shell knows it.
    const std::string& caller() const { return m_caller; }

    std::string text(std::string_view name) const;
    std::optional<std::string> optional_text(std::string_view name) const;
    double number(std::string_view name) const;
    std::optional<double> optional_number(std::string_view name) const;
    bool boolean(std::string_view name) const;
    std::optional<bool> optional_boolean(std::string_view name) const;
    // Any JSON value, null when missing.
    const Json& value(std::string_view name) const;

  private:
    const Json* find(std::string_view name, std::initializer_list<ArgType> read_as, bool required) const;
    // The one reader behind the typed ones: a missing required argument and a value of
    // another JSON type fail the call.
    template <class T> std::optional<T> read(std::string_view name, bool required) const;
    Json m_object;
    std::string m_caller;
    const CommandSpec* m_contract;
};

// How a command of kind Later answers, once, from any thread.
using CommandReply = std::function<void(Result<Json>)>;

struct Command {
    Command() = default;
    Command(CommandKind kind, std::function<Json(App&, const Args&)> run) : kind(kind), run(std::move(run)) {}

    CommandKind kind = CommandKind::Quick;
    std::function<Json(App&, const Args&)> run;
    // Kind Later: checks its arguments (throwing CommandError) and starts the work, which answers
    // through the reply.
    std::function<void(App&, const Args&, CommandReply)> start;
    // Its row of the command contract, set by check_against_contract.
    const CommandSpec* contract = nullptr;
};

// A command of kind Later.
inline Command answers_later(std::function<void(App&, const Args&, CommandReply)> start) {
    Command command;
    command.kind = CommandKind::Later;
    command.start = std::move(start);
    return command;
}

// The text a page gets when a command failed in a way we did not foresee; what went wrong is
// in the log.
inline constexpr std::string_view internal_error_text = "工作台内部出错了，详情已记入日志。";

using CommandTable = std::map<std::string, Command, std::less<>>;

// The registrations against the command contract: every command of the contract registered,
// of the kind it says, and nothing else. Throws std::logic_error naming each difference; else
// gives each command its contract row, which its calls' arguments are read against.
void check_against_contract(CommandTable& commands);

// Runs one call from a page: grant check against the view's current address, argument
// decoding, the command itself, and exactly one reply.
void dispatch(App& app, Invocation call);

// The largest argument text a call may bring (the sidecar takes bodies up to the same size).
inline constexpr std::size_t max_argument_bytes = 8 * 1024 * 1024;
inline constexpr std::size_t max_argument_depth = 64;

// The text a page gets for a command it may call but this build does not have.
std::string unavailable_text(std::string_view command);

// The text a page gets when its arguments are not a JSON object.
std::string decoding_error_text(std::string_view detail);

} // namespace qb
