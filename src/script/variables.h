// The data of a script: numeric and string variables, value limits, arrays,
// numeric and string aliases, and the integer expression evaluator.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "script/command_row.h"

constexpr int kVariableCount = 4096;
constexpr int kMaxArrays = 4096;
constexpr int kMaxDimensions = 20;
constexpr int kMaxAliases = 10000;
// Largest number of elements one array may hold (refused beyond, no huge allocations).
constexpr int64_t kMaxArrayElements = 16 * 1024 * 1024;

struct ArrayEntry {
    std::vector<int32_t> data;     // elementCount values, row-major
    int32_t elementCount = 0;
    int32_t dimensionCount = 0;
    int32_t number = 0;            // the N of ?N
    int32_t largest[kMaxDimensions] = {};   // largest index of each dimension
};

struct NumAlias {
    std::string name;
    int32_t value;
};
struct StrAlias {
    std::string name;
    std::string text;
};

// An array reference read by readArrayRef.
struct ArrayRef {
    int32_t number = 0;
    int32_t indices[kMaxDimensions] = {};
    int32_t count = 0;
};

struct VariableStore {
    int32_t numVariables[kVariableCount + 2] = {};   // %0 .. %4095 (+2 spare as allocated)
    std::string strVariables[kVariableCount];       // $0 .. $4095
    int32_t lowerLimit[kVariableCount];
    int32_t upperLimit[kVariableCount];             // -1: no limit
    std::vector<int32_t> limitedVariables;          // n with upperLimit[n] != -1, ascending

    std::vector<ArrayEntry> arrays;                 // in order of declaration
    std::unordered_map<int32_t, int32_t> arrayIndex;   // array number -> first entry
    int64_t totalArrayElements = 0;                 // of all arrays together

    std::vector<NumAlias> numAliases;               // in definition order
    std::unordered_map<std::string, int32_t> numAliasIndex;
    std::vector<StrAlias> strAliases;
    std::unordered_map<std::string, int32_t> strAliasIndex;

    // Every value 0 or empty, no limit, no array, no alias.
    VariableStore();
};

// The result that getret reads: left by the last command that reports one.
struct CommandResult {
    int32_t number = 0;
    std::string text;
};

// Clears the local variables (numbers below firstGlobalVariable): 0 and "".
void clearLocalVariables();

// Value limits of intlimit; upper == -1 removes the limit. n must be 0..4095.
void setIntLimit(int32_t n, int32_t lower, int32_t upper);
// Applies the limits to every limited variable.
void clampVariables();
// Stores a value into %n (0..4095) and applies the limits.
void setNumVariable(int32_t n, int32_t value);

// Reads N[e1][e2]... after the '?'. mode 0 declares (no checks), 1 addresses
// one element, 2 one row (all indices but the last).
ArrayRef readArrayRef(int mode);
// Index in variables.arrays of array `number`, or -1.
int32_t findArray(int32_t number);
int32_t readArrayElement(const ArrayRef& ref);
void writeArrayElement(const ArrayRef& ref, int32_t value);
// Declares an array with the largest indices in ref (dim).
void declareArray(const ArrayRef& ref);

// First alias with that (lowered) name, or nullptr.
const NumAlias* findNumAlias(const std::string& name);
const StrAlias* findStrAlias(const std::string& name);
void addNumAlias(const std::string& name, int32_t value);
void addStrAlias(const std::string& name, const std::string& text);

// Reads and evaluates one integer expression at scriptCursor.
int32_t evaluateExpression();

// mov, add, dim, intlimit, numalias, stralias and the rest.
std::span<const CommandRow> variableCommandRows();

// A hash of the script's state: every variable and array, the reading
// position and the subroutine stack. Routes that meet the same state again
// go on alike.
uint64_t scriptStateFingerprint();
