#pragma once

// Several QtTest classes in one executable: each file registers its class with QM_TEST_CLASS and
// the executable's main (multi_test_main.cpp) runs them all, failing if any fails.
#include <QObject>
#include <functional>
#include <vector>

namespace MultiTest {
using Factory = std::function<QObject *()>;
std::vector<std::pair<const char *, Factory>> &registry();
struct Registrar {
    Registrar(const char *name, Factory factory) { registry().emplace_back(name, std::move(factory)); }
};
} // namespace MultiTest

#define QM_TEST_CLASS(Class) \
    static const MultiTest::Registrar qm_registrar_##Class(#Class, [] { return new Class; });
