/*
 * Takes one call from a page through grant check, lookup, size limits, decoding and the command
 * itself, and turns each outcome into a reply. Start-up code has to fill the command table and
 * then pass it to the contract check, which ties each command to its contract row; dispatch hands
 * that row to the argument readers. The readers throw rather than return errors, and the task that
 * dispatch builds catches what they throw. A CommandError reaches the page with its own text,
 * while another standard exception goes to the log and the page gets a fixed text.
 */
#include "commands.h"

#include "app.h"
#include "log.h"

#include <algorithm>

namespace qb {

namespace {

std::string quoted(std::string_view name) {
    return "“" + std::string(name) + "”";
}

[[noreturn]] void wrong_type(std::string_view name, std::string_view expected) {
    throw CommandError("参数" + quoted(name) + "应该是" + std::string(expected), "bad-arguments");
}

} // namespace

std::string unavailable_text(std::string_view command) {
    return "这个版本的工作台还没有“" + std::string(command) + "”功能";
}

std::string decoding_error_text(std::string_view detail) {
    return "参数格式不对：" + std::string(detail);
}

// Checks the reader against the contract before looking at the call, so a command that reads an
// undeclared name fails even when the page sent nothing under it. Without a contract row these
// checks are skipped. Null comes back for a missing member and for a JSON null alike. The JSON
// type of the value is left for the caller to check.
const Json* Args::find(std::string_view name, std::initializer_list<ArgType> read_as, bool required) const {
    if (m_contract) {
        const ArgSpec* declared = arg_spec(*m_contract, name);
        auto fault = [&](std::string_view what) {
            throw std::logic_error("command " + std::string(m_contract->name) + " reads its argument \"" +
                                   std::string(name) + "\" " + std::string(what));
        };
        // fault throws, so the lines below can dereference declared.
        if (!declared) fault("which its contract does not declare");
        if (std::find(read_as.begin(), read_as.end(), declared->type) == read_as.end())
            fault("as another type than its contract's " + std::string(arg_type_name(declared->type)));
        // Only this direction is an error: an argument the contract requires may still be read
        // through an optional reader.
        if (required && declared->optional) fault("as required; its contract makes it optional");
    }
    auto it = m_object.find(name);
    if (it == m_object.end() || it->is_null()) return nullptr;
    return &*it;
}

namespace {

// Each typed reader's argument type, JSON type and the word for it in a wrong-type message.
template <class T> struct Reading;
template <> struct Reading<std::string> {
    static constexpr ArgType type = ArgType::Text;
    static constexpr std::string_view word = "文字";
    static bool fits(const Json& v) { return v.is_string(); }
};
template <> struct Reading<double> {
    static constexpr ArgType type = ArgType::Number;
    static constexpr std::string_view word = "数字";
    // Integers fit as well: 3 is read as 3.0.
    static bool fits(const Json& v) { return v.is_number(); }
};
template <> struct Reading<bool> {
    static constexpr ArgType type = ArgType::Boolean;
    static constexpr std::string_view word = "真或假";
    static bool fits(const Json& v) { return v.is_boolean(); }
};

} // namespace

// With required set, the result is never empty: a missing value throws first. The required readers
// below depend on this when they dereference it unchecked.
template <class T> std::optional<T> Args::read(std::string_view name, bool required) const {
    const Json* v = find(name, {Reading<T>::type}, required);
    if (!v) {
        if (required) throw CommandError("缺少参数" + quoted(name), "bad-arguments");
        return std::nullopt;
    }
    if (!Reading<T>::fits(*v)) wrong_type(name, Reading<T>::word);
    return v->get<T>();
}

std::string Args::text(std::string_view name) const {
    return *read<std::string>(name, true);
}

std::optional<std::string> Args::optional_text(std::string_view name) const {
    return read<std::string>(name, false);
}

double Args::number(std::string_view name) const {
    return *read<double>(name, true);
}

std::optional<double> Args::optional_number(std::string_view name) const {
    return read<double>(name, false);
}

bool Args::boolean(std::string_view name) const {
    return *read<bool>(name, true);
}

std::optional<bool> Args::optional_boolean(std::string_view name) const {
    return read<bool>(name, false);
}

// The reference points into this Args or at a shared null, so it must not outlive the Args. The
// value's JSON type is not checked: an argument declared as an object can arrive as a string, and
// the command has to test for that.
const Json& Args::value(std::string_view name) const {
    static const Json null_value;
    const Json* v = find(name, {ArgType::Object, ArgType::List, ArgType::Any}, false);
    return v ? *v : null_value;
}

// Differences are collected from both directions before throwing, so one failed start names them
// all. Rows are assigned only after that, and a throw leaves the table unchanged.
void check_against_contract(CommandTable& commands) {
    std::string faults;
    for (const CommandSpec& spec : command_contract()) {
        auto it = commands.find(spec.name);
        if (it == commands.end())
            faults += "\n  " + std::string(spec.name) + ": in the contract, not registered";
        else if (it->second.kind != spec.kind)
            faults += "\n  " + std::string(spec.name) + ": registered " +
                      std::string(command_kind_name(it->second.kind)) + ", the contract says " +
                      std::string(command_kind_name(spec.kind));
    }
    for (const auto& [name, command] : commands)
        if (!command_spec(name)) faults += "\n  " + name + ": registered, not in the contract";
    if (!faults.empty()) throw std::logic_error("the commands differ from their contract:" + faults);
    for (auto& [name, command] : commands)
        command.contract = command_spec(name);
}

void dispatch(App& app, Invocation call) {
    auto reply = std::move(call.reply);
    // The origin comes from the host's own record of the view's address, never from the call.
    const std::string page_url = app.shell.view_url(call.label).value_or("");
    const bool allowed =
        app.grants.with([&](const GrantTable& g) { return g.allows(call.label, page_url, call.command); });
    // Tested before the lookup: a page without the grant gets the same refusal whether or not the
    // command exists.
    if (!allowed) {
        reply(Failure{"refused", refusal_text(call.command)});
        return;
    }
    auto command = app.commands.find(call.command);
    if (command == app.commands.end()) {
        // Granted to this page, but a feature this build does not have: saying the page may
        // not use it would send the user looking for a permission problem.
        reply(Failure{"unavailable", unavailable_text(call.command)});
        return;
    }
    // Measured on the raw text, before parsing builds anything from it. Exactly 8388608 bytes
    // still pass; one more is refused, and the nesting scan is then skipped.
    if (call.args.size() > max_argument_bytes || json_nests_deeper_than(call.args, max_argument_depth)) {
        reply(Failure{"bad-arguments", decoding_error_text("太大了")});
        return;
    }
    // Arguments of a waiting command are decoded in the background with it: a large body
    // parsed on the window thread froze every page.
    const CommandSpec* contract = command->second.contract;
    // The task may run after dispatch has returned, so it owns copies or moved values of all it
    // uses except app and the contract row, which must outlive it.
    auto run = [&app, contract, command = command->second, name = std::move(call.command), text = std::move(call.args),
                reply = std::move(reply), label = std::move(call.label)]() mutable {
        // Parsing without exceptions yields a discarded value for malformed text. Empty text and
        // "null" both count as no arguments, while "[1]" parses but is refused below as not an
        // object.
        Json args = text.empty() ? Json::object() : Json::parse(text, nullptr, false);
        if (args.is_null()) args = Json::object();
        if (args.is_discarded() || !args.is_object()) {
            reply(Failure{"bad-arguments", decoding_error_text("应为一个对象")});
            return;
        }
        // A library's own words (English, and about our internals) go to the log, never to the page.
        auto unforeseen = [&](const std::exception& e) {
            log_workbench("命令 " + name + " 出错：" + e.what());
            reply(Failure{"internal", std::string(internal_error_text)});
        };
        try {
            if (command.kind == CommandKind::Later) {
                // The answer can come after this task has ended, hence the callback's own copy of
                // reply. What start throws before that is caught below like any other command's
                // failure.
                command.start(app, Args(std::move(args), label, contract), [reply](Result<Json> outcome) {
                    if (outcome)
                        reply(outcome->dump(-1, ' ', false, Json::error_handler_t::replace));
                    else
                        reply(outcome.failure());
                });
                return;
            }
            const Json result = command.run(app, Args(std::move(args), label, contract));
            // Invalid UTF-8 in a result is replaced; the default handler would throw and fail the
            // whole call.
            reply(result.dump(-1, ' ', false, Json::error_handler_t::replace));
        } catch (const CommandError& e) {
            if (!e.detail().empty()) log_workbench("命令 " + name + " 失败：" + e.what() + " — " + e.detail());
            reply(Failure{e.code(), e.what()});
        } catch (const std::exception& e) {
            // A reader that breaks its contract ends here too, as std::logic_error: the argument's
            // name goes to the log only.
            unforeseen(e);
        }
    };
    // A quick command runs right here, before dispatch returns, and holds up the calling thread
    // for as long as it takes.
    if (command->second.kind == CommandKind::Waits || command->second.kind == CommandKind::Later)
        app.shell.run_in_background(std::move(run));
    else if (command->second.kind == CommandKind::Long)
        app.shell.run_long(std::move(run));
    else
        run();
}

} // namespace qb
