/*
 * Holds the factory program table and converts it into the framework's program list. Each row
 * carries plain values, in the parameters' own units or as choice indices, not normalised ones.
 * The rows are copied in table order, and the PaleKiln constructor adds them in that same order,
 * so a row's position becomes the program number a host selects.
 */
#include <iterator>

#include "effect/PaleKiln.h"

namespace {

struct FactoryProgram {
    const char* name;
    // Filled by position, so the columns must follow PaleKilnParam; a row with too few values
    // would still compile and read as zeros at the end. Model and room are zero-based indices:
    // room 3.0f is the fourth choice.
    float values[kNumPaleKilnParams];  // plain values in parameter index order
};

// clang-format off
constexpr FactoryProgram kFactoryPrograms[] = {
    // name                 vol   model  tone    verb   drive  room  mix     swirl  bits   rate
    {"Midnight Jazz",      {0.0f, 4.0f, -45.0f, 45.0f, 15.0f, 3.0f, 100.0f, 35.0f, 16.0f, 44.1f}},
    {"Basement Crunch",    {0.0f, 7.0f, -45.0f, 45.0f, 55.0f, 1.0f, 100.0f, 65.0f, 8.0f,  10.4f}},
    {"92 Flava",           {0.0f, 1.0f, -15.0f, 20.0f, 45.0f, 1.0f, 100.0f, 15.0f, 12.0f, 40.0f}},
    {"Crate Diggin'",      {0.0f, 3.0f, -35.0f, 30.0f, 30.0f, 2.0f, 100.0f, 35.0f, 12.0f, 32.0f}},
    {"Dusty Horns",        {0.0f, 2.0f, -35.0f, 55.0f, 40.0f, 4.0f, 100.0f, 70.0f, 12.0f, 26.04f}},
    {"12-Bit Soul",        {0.0f, 1.0f, -25.0f, 40.0f, 25.0f, 3.0f, 100.0f, 40.0f, 12.0f, 40.0f}},
    {"SP Grit",            {0.0f, 2.0f, -35.0f, 15.0f, 45.0f, 0.0f, 100.0f, 0.0f,  12.0f, 26.04f}},
    {"Dirty Vinyl",        {0.0f, 3.0f, -50.0f, 25.0f, 55.0f, 0.0f, 100.0f, 45.0f, 12.0f, 22.0f}},
    {"Tunnel Vision",      {0.0f, 2.0f, -65.0f, 60.0f, 35.0f, 4.0f, 100.0f, 55.0f, 12.0f, 26.04f}},
    {"Ghost Chops",        {0.0f, 5.0f,  45.0f, 65.0f, 15.0f, 5.0f, 100.0f, 60.0f, 16.0f, 44.1f}},
    {"Golden Era",         {0.0f, 2.0f, -30.0f, 45.0f, 35.0f, 3.0f, 100.0f, 50.0f, 12.0f, 26.04f}},
    {"Straight Off Wax",   {0.0f, 4.0f, -10.0f, 15.0f, 20.0f, 2.0f, 100.0f, 20.0f, 16.0f, 44.1f}},
    {"Pale Kiln",          {0.0f, 2.0f, -25.0f, 30.0f, 30.0f, 2.0f, 100.0f, 20.0f, 12.0f, 26.04f}},
    {"MPC60 Basement",     {0.0f, 1.0f, -40.0f, 45.0f, 25.0f, 1.0f, 100.0f, 25.0f, 12.0f, 40.0f}},
    {"S950 Room",          {0.0f, 3.0f, -30.0f, 40.0f, 25.0f, 2.0f, 100.0f, 30.0f, 12.0f, 32.0f}},
    {"Thin & Wet",         {0.0f, 1.0f,  35.0f, 50.0f, 20.0f, 3.0f, 100.0f, 40.0f, 12.0f, 40.0f}},
    {"Big Hall Horn",      {0.0f, 4.0f, -15.0f, 55.0f, 20.0f, 3.0f, 100.0f, 35.0f, 16.0f, 44.1f}},
    {"8-Bit Smash",        {0.0f, 7.0f, -30.0f, 20.0f, 60.0f, 0.0f, 100.0f, 0.0f,  8.0f,  11.0f}},
    {"Seasick Tape",       {0.0f, 6.0f, -35.0f, 40.0f, 40.0f, 2.0f, 100.0f, 90.0f, 16.0f, 44.1f}},
    {"Cathedral Horn",     {0.0f, 5.0f, -30.0f, 50.0f, 35.0f, 5.0f, 100.0f, 55.0f, 16.0f, 44.1f}},
    {"Clean Room",         {0.0f, 0.0f,   0.0f, 35.0f, 0.0f,  2.0f, 100.0f, 0.0f,  16.0f, 44.1f}},
};
// clang-format on

}  // namespace

// Builds new strings and vectors on every call, so a caller may move them out, as the PaleKiln
// constructor does, without touching the constant table.
std::vector<mpc::Program> mpc::effectPrograms() {
    std::vector<mpc::Program> programs;
    for (const FactoryProgram& p : kFactoryPrograms)
        programs.push_back({p.name, std::vector<float>(std::begin(p.values), std::end(p.values))});
    return programs;
}
