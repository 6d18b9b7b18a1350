// Whether a piece of a program ends it with the code of a refused setting, 1, before it returns.
#pragma once

#include <gtest/gtest.h>

#include <functional>

#include "platform/runtime/exit_chain.h"

namespace ormb::testing {

inline ::testing::AssertionResult StopsTheProgram(const std::function<void()>& body) {
    bool returned = false;
    const int code = rt::RunProgram({"PROG"}, [&] {
        body();
        returned = true;
    });
    if (code == 1 && !returned) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "exit code " << code << (returned ? ", and it returned" : "");
}

}  // namespace ormb::testing
