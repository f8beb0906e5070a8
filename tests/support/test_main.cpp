/*
 * Owns the single engine of the running test. A listener builds it before the test and destroys it
 * afterwards, so consecutive tests share nothing; a test may also swap it midway, and then the
 * service objects it installed are carried across.
 */
#include <memory>

#include <gtest/gtest.h>

#include "app/engine.h"
#include "support/test_engine.h"

namespace {

std::unique_ptr<Engine>& current() {
    static std::unique_ptr<Engine> engine;
    return engine;
}

class FreshEngine : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { freshTestEngine(); }
    // Since nothing is left here, the next test's start finds no engine and carries over no fakes.
    void OnTestEnd(const ::testing::TestInfo&) override { current().reset(); }
};

}  // namespace

Engine& testEngine() { return *current(); }

void freshTestEngine() {
    // The test's fakes of the services move on to the fresh engine.
    std::unique_ptr<SoundService> sound;
    std::unique_ptr<SaveService> saves;
    std::unique_ptr<ScriptHooks> hooks;
    std::unique_ptr<LayerPlugins> layers;
    if (current()) {
        GraphicsProcess& old = graphicsProcess();
        sound = std::move(old.sound), saves = std::move(old.saves), hooks = std::move(old.hooks);
        layers = std::move(old.layerPlugins);
    }
    // The old engine is destroyed before the new one is constructed, so the two never exist
    // together.
    current().reset();
    current() = std::make_unique<Engine>();
    GraphicsProcess& now = graphicsProcess();
    // A null pointer is not moved in, which leaves whatever the fresh engine set up itself.
    if (sound) now.sound = std::move(sound);
    if (saves) now.saves = std::move(saves);
    if (hooks) now.hooks = std::move(hooks);
    if (layers) now.layerPlugins = std::move(layers);
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshEngine);
    return RUN_ALL_TESTS();
}
