// The engine: the one owner of every record, in its three lifetime groups
// (core/engine_state.h), and the services the parts provide each other.
// While an engine lives it is the running engine: the accessors of every
// layer reach its groups. Engines do not nest; tests make one per test.
#pragma once

#include "app/app_state.h"
#include "app/window_proc.h"

class Engine {
public:
    Engine();
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    AppProcess process;   // lives as long as the engine
    AppSession session;   // rebuilt by each (re)initialisation
    AppRun run;           // replaced at each start of a run

private:
    // The statements the executor hands over and the engine reset.
    class Host final : public ExecutorHost {
    public:
        void defineStarts() override;
        void trapCheck() override;
        void textStatement(int phase) override;
        bool tagLine(bool bracketForm) override;
        void literalLine() override;
        void afterReturn() override;
        void startRun() override;
        void takeSavepoint() override;
        bool textHookRegistered() override;
    };
    WindowPump pump_;
    Host host_;
};

// Replaces the running engine's session group with fresh values: the start
// of each (re)initialisation.
void renewSession();
// Replaces the running engine's run group with fresh values: the first step
// of startRun.
void renewRun();
