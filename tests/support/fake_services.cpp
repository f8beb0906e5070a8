/*
 * Puts test doubles into the service slots of the engine's process objects. The accessors share
 * one template that replaces whatever the slot holds on first use and afterwards hands back the
 * same fake.
 */
#include "support/fake_services.h"

#include <memory>

#include "interaction/interaction_state.h"

namespace {

template <class Fake, class Service>
Fake& install(std::unique_ptr<Service>& slot) {
    // Reusing the fake keeps the hooks a test has already set.
    if (auto* fake = dynamic_cast<Fake*>(slot.get())) return *fake;
    auto fake = std::make_unique<Fake>();
    Fake& result = *fake;
    slot = std::move(fake);
    return result;
}

}  // namespace

FakeSound& fakeSound() { return install<FakeSound>(coreProcess().sound); }
FakeSaves& fakeSaves() { return install<FakeSaves>(coreProcess().saves); }
FakeHooks& fakeHooks() { return install<FakeHooks>(coreProcess().hooks); }
FakeLayers& fakeLayers() { return install<FakeLayers>(graphicsProcess().layerPlugins); }
FakeOverlays& fakeOverlays() { return install<FakeOverlays>(graphicsProcess().overlays); }
FakeWaitActions& fakeWaitActions() { return install<FakeWaitActions>(interactionProcess().waitActions); }
