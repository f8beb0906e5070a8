// The application's player settings as envdata keeps them.
#pragma once

#include "persist/persistent_files.h"

class AppEnvironment final : public EnvironmentSettings {
public:
    void collect(EnvData& env) override;
    void take(const EnvData& env) override;
    void postFont(const std::string& face) override;
};
