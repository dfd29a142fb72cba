#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "protocol/answers/AckArgs.h"
#include "protocol/answers/BLEQueueManagerProtocol.h"
#include "protocol/answers/BleResponseProtocol.h"
#include "protocol/answers/Response.h"
#include "protocol/commands/OperationIdentifier.h"

namespace quellarion {

// How an instruction handler takes an answer: with the data after the status
// byte as hexadecimal text, or without arguments.
class ParsingMethodTypes {
  public:
    enum class Kind : std::uint8_t { withArgs, withoutArgs };
    using WithArgs = std::function<void(const std::string&)>;
    using WithoutArgs = std::function<void()>;

    static ParsingMethodTypes withArgs(WithArgs handler) {
        ParsingMethodTypes t(Kind::withArgs);
        t.m_withArgs = std::move(handler);
        return t;
    }
    static ParsingMethodTypes withoutArgs(WithoutArgs handler) {
        ParsingMethodTypes t(Kind::withoutArgs);
        t.m_withoutArgs = std::move(handler);
        return t;
    }

    Kind kind() const { return m_kind; }
    // Runs the handler; a withArgs handler gets dataAfterStatus.
    void run(const std::string& dataAfterStatus) const;

  private:
    explicit ParsingMethodTypes(Kind kind) : m_kind(kind) {}
    Kind m_kind;
    WithArgs m_withArgs;
    WithoutArgs m_withoutArgs;
};

// The base of the answer parsers of one profile: a handler per command text
// (two hexadecimal digits, matched exactly as received) and a handler per
// non-zero status byte. A parser lives for one answer and reports its findings
// to its delegate; both the queue and the delegate are held weakly, so a
// parser never keeps the Bluetooth link alive.
//
// Parsers are made only through make<T>(), which builds the two tables after
// construction (a base constructor cannot reach the subclass's tables).
class ResponseProfile {
  protected:
    // Only make<T>() can build a parser; subclass constructors take this key.
    class ConstructionKey {
        friend class ResponseProfile;
        ConstructionKey() = default;
    };

  public:
    using ErrorHandler = std::function<void()>;

    ResponseProfile(ConstructionKey, std::weak_ptr<BLEQueueManagerProtocol> queueManager,
                    std::weak_ptr<BleResponseProtocol> delegate);
    virtual ~ResponseProfile() = default;
    ResponseProfile(const ResponseProfile&) = delete;
    ResponseProfile& operator=(const ResponseProfile&) = delete;

    // A parser of type T with its tables in place. Extra arguments go to T's
    // constructor after the queue and the delegate.
    template <class T, class... Extra>
    static std::shared_ptr<T> make(std::weak_ptr<BLEQueueManagerProtocol> queueManager,
                                   std::weak_ptr<BleResponseProtocol> delegate, Extra&&... extra) {
        auto profile = std::make_shared<T>(ConstructionKey{}, std::move(queueManager),
                                           std::move(delegate), std::forward<Extra>(extra)...);
        ResponseProfile& base = *profile;  // the tables are built through the base
        base.buildIstructionDictionary();
        base.setErrorHandlers();
        return profile;
    }

    const std::map<std::string, ParsingMethodTypes>& instructions() const { return m_instructions; }
    void setInstructions(std::map<std::string, ParsingMethodTypes> instructions) {
        m_instructions = std::move(instructions);
    }

    // A handler table shared by every parser of one profile and built once, in
    // place of a table per parser: each handler is one of the profile's member
    // functions (see handler()), run on the parser at hand.
    using SharedHandler = void (*)(ResponseProfile& parser, const std::string& dataAfterStatus);
    using SharedInstructions = std::map<std::string, SharedHandler, std::less<>>;
    void setSharedInstructions(const SharedInstructions& instructions) {
        m_sharedInstructions = &instructions;
    }

    // Runs the handler of the answer's command (the shared table's, else the
    // parser's own) with the data after the status byte; false when there is none.
    bool runInstruction(const AckArgs& answer);

    const std::map<std::uint8_t, ErrorHandler>& errorHandlers() const { return m_errorHandlers; }
    void setErrorHandlers(std::map<std::uint8_t, ErrorHandler> handlers) {
        m_errorHandlers = std::move(handlers);
    }
    const std::weak_ptr<BLEQueueManagerProtocol>& queueManager() const { return m_queueManager; }
    void setQueueManager(std::weak_ptr<BLEQueueManagerProtocol> queueManager) {
        m_queueManager = std::move(queueManager);
    }
    const std::weak_ptr<BleResponseProtocol>& delegate() const { return m_delegate; }
    void setDelegate(std::weak_ptr<BleResponseProtocol> delegate) {
        m_delegate = std::move(delegate);
    }

    // The key by which the queue matches the answer. A non-zero status byte runs
    // its error handler first (when the table has one) and becomes errorACK.
    OperationIdentifier getOperationIdentifier(const AckArgs& answer);

  protected:
    // The table builders: the base versions leave the tables empty.
    virtual void buildIstructionDictionary() {}
    virtual void setErrorHandlers() {}

    // Hands one finding to the delegate; dropped when the delegate is gone.
    void report(Response response) const;

    // The shared handler that runs Method, a member function of the profile
    // taking the data after the status byte or nothing.
    template <auto Method>
    static void handler(ResponseProfile& parser, const std::string& dataAfterStatus) {
        using Profile = typename MemberOf<decltype(Method)>::Class;
        auto& profile = static_cast<Profile&>(parser);
        if constexpr (std::is_invocable_v<decltype(Method), Profile&, const std::string&>) {
            (profile.*Method)(dataAfterStatus);
        } else {
            (profile.*Method)();
        }
    }

    // The command text of the answer being identified (empty before).
    const std::string& answeredCommand() const { return m_answeredCommand; }

  private:
    template <class M>
    struct MemberOf;
    template <class C, class R, class... Args>
    struct MemberOf<R (C::*)(Args...)> {
        using Class = C;
    };

    std::map<std::string, ParsingMethodTypes> m_instructions;
    const SharedInstructions* m_sharedInstructions = nullptr;
    std::map<std::uint8_t, ErrorHandler> m_errorHandlers;
    std::weak_ptr<BLEQueueManagerProtocol> m_queueManager;
    std::weak_ptr<BleResponseProtocol> m_delegate;
    std::string m_answeredCommand;
};

}  // namespace quellarion
