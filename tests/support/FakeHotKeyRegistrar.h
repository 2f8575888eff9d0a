#pragma once
// The desktop's global shortcut service for tests: holds the registered keys by number,
// refuses a key that is already held (by us or, through `HeldElsewhere`, by another
// program), as the X server refuses a grab another client holds.

#include <cstdint>
#include <map>
#include <set>
#include <utility>

#include "model/collection/HotKeyRegistrar.h"

namespace qb {

class FakeHotKeyRegistrar : public HotKeyRegistrar {
  public:
    using Chord = std::pair<std::uint32_t, std::uint32_t>;  // key, modifiers

    FakeHotKeyRegistrar() { InstallHotKeyRegistrar(this); }
    ~FakeHotKeyRegistrar() override { InstallHotKeyRegistrar(nullptr); }

    std::map<int, Chord> Registered;
    std::set<Chord> HeldElsewhere;

    bool Register(int id, std::uint32_t key, std::uint32_t modifiers) override {
        const Chord chord{key, modifiers};
        if (Registered.count(id) || HeldElsewhere.count(chord)) return false;
        for (const auto& [otherId, held] : Registered)
            if (held == chord) return false;
        Registered[id] = chord;
        return true;
    }
    void Unregister(int id) override { Registered.erase(id); }
};

}  // namespace qb
