/*
 * Checks the script's variables and the arithmetic on them by running small pieces of script text
 * and comparing the state they leave. Expressions go through eval, which loads the text and reads
 * one number; commands go through runStatements, after which the tests look at
 * scriptSession().variables directly. That state lasts for the whole test, so later lines in a
 * test build on what earlier ones stored, unless freshTestEngine is called in between. Failing
 * input is checked by the title and text of the error it raises.
 */
#include <climits>
#include <random>

#include "script/lexer.h"
#include "script/script_state.h"
#include "script/source.h"
#include "script/variables.h"
#include "support/script_support.h"
#include "support/test_engine.h"

namespace {

int32_t& num(int n) { return scriptSession().variables.numVariables[n]; }

// Leaves the cursor where the reading stopped, so a test can check afterwards what was not
// consumed.
int32_t eval(const std::string& text) {
    setScript(text);
    return readNumber();
}

// Builds an element reference without the parser, with one index per list entry; count must start
// at 0 in a fresh ArrayRef.
ArrayRef ref(int32_t number, std::initializer_list<int32_t> indices) {
    ArrayRef r;
    r.number = number;
    for (int32_t i : indices) r.indices[r.count++] = i;
    return r;
}

}  // namespace

TEST_F(ScriptTest, Expressions) {
    num(2) = 5;
    addNumAlias("ten", 10);
    struct Case {
        const char* text;
        int32_t value;
    } cases[] = {
        {"2+3*4", 14},         {"(2+3)*4", 20},        {"7/2", 3},
        {"-7/2", -3},          {"7 mod 3", 1},         {"-7 MOD 3", -1},
        {"10-2-3", 5},         {"2*-3", -6},           {"2*3*4/5", 4},
        {"%2 * ten - [1+1]", 48}, {" ( ( 1 + 2 ) * ( 3 + 4 ) ) ", 21}, {"1 - - 1", 0},
        {"2147483647+1", INT32_MIN}, {"(0-2147483647-1)/(0-1)", INT32_MIN},
        {"(0-2147483647-1) mod (0-1)", 0}, {"-2147483648/-1", INT32_MIN},
        {"7 mod -2", 1}, {"6/-2+1", -2}, {"6/--2", 3}, {"2*-(1+2)*2", -12},
        {"65536*65536", 0},    {"0-2147483647-2", INT32_MAX},
    };
    // Results are 32-bit and wrap: 0-2147483647-2 comes out as INT32_MAX. Division cuts towards
    // zero (-7/2 is -3), a remainder takes the sign of its left side, and INT32_MIN/-1 has to be
    // handled apart, because the plain C++ division overflows. With %2 at 5, %2 * ten - [1+1] is
    // 50 - 2.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(eval(c.text), c.value);
    }
    // The expression ends at the first character after an operand that is no operator.
    EXPECT_EQ(eval("5 mod2"), 5);
    EXPECT_EQ(std::string(scriptSession().source.scriptBuffer + scriptSession().source.scriptCursor, 4), "mod2");
    EXPECT_EQ(eval("1+2,3"), 3);
    EXPECT_EQ(scriptSession().source.scriptBuffer[scriptSession().source.scriptCursor], ',');
    // An unterminated bracket at the very end is closed by the end of the script.
    EXPECT_EQ(eval(std::string("(1+2") + '\0'), 3);
}

TEST_F(ScriptTest, ExpressionErrors) {
    const char* faulty = "算式有错误。";
    struct Case {
        const char* text;
        const char* title;
        const char* message;
    } cases[] = {
        {"*2", "错误", faulty},
        {"1+*2", "错误", faulty},
        {"mod 2", "错误", faulty},
        {"+5", "错误", faulty},
        {"1-", "语法错误", "应该有数字的地方没有数字。"},
        {")1(", "错误", faulty},
        {"(1+2\n", "错误", "算式中括号的对应有错误。"},
        {"1)\n", "错误", "算式中括号的对应有错误。"},
        {"1/0", "０除法错误", "不能用０作除数。"},
        {"1/(2-2)", "０除法错误", "不能用０作除数。"},
        {"1 mod 0", "０除法错误", "不能用０作除数取余数。"},
    };
    // Unary plus is refused although unary minus is accepted. A bracket still open at a newline is
    // an error too, while the end of the script closes it. 1/(2-2) shows that the zero check is
    // made on the computed divisor.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_SCRIPT_ERROR(eval(c.text), c.title, c.message);
    }
    EXPECT_SCRIPT_ERROR(eval(std::string(1, '\0')), "错误", faulty);   // nothing at all
}

TEST_F(ScriptTest, HugeExpressionLine) {
    std::string line = "1";
    line.reserve(10 * 1024 * 1024);
    while (line.size() < 10 * 1024 * 1024) line += "+1";
    // The line grows by two characters per term from a length of 1, so it stops at 10485761 and
    // holds 5242881 ones.
    EXPECT_EQ(eval(line), static_cast<int32_t>((line.size() + 1) / 2));
}

TEST_F(ScriptTest, AssignmentCommands) {
    runStatements("mov %0 , 5:mov %1,%0*2\n"
                  "mov $0,\"ab\":add $0,\"cd\"+$0\n"
                  "add %1,1:sub %1,3:mul %1,-2:inc %0:dec %0:dec %0\n"
                  "mov3 %10,1,%10+1,%11+1\n"
                  "mov10 %4086,1,2,3,4,5,6,7,8,9,10\n"
                  "mov %20,-7:div %20,2:mov %21,-7:mod %21,3\n"
                  "mov %22,-2147483648:div %22,-1:mov %23,-2147483648:mod %23,-1\n");
    EXPECT_EQ(num(0), 4);
    EXPECT_EQ(num(1), -16);
    // The right side is read in full before the append, so it still sees $0 as ab.
    EXPECT_EQ(scriptSession().variables.strVariables[0], "abcdab");
    // mov3 stores each value before reading the next one: with %10 already 1, %10+1 gives 2, and
    // %11+1 then gives 3.
    EXPECT_EQ(num(10), 1);
    EXPECT_EQ(num(11), 2);
    EXPECT_EQ(num(12), 3);
    EXPECT_EQ(num(4095), 10);
    EXPECT_EQ(num(20), -3);
    EXPECT_EQ(num(21), -1);
    EXPECT_EQ(num(22), INT32_MIN);
    EXPECT_EQ(num(23), 0);
}

TEST_F(ScriptTest, AssignmentErrors) {
    struct Case {
        const char* text;
        const char* title;
        const char* message;
    } cases[] = {
        {"mov 5,1", "语法错误", "mov的第一自变量为数字／文字变量／数组。"},
        {"mov3 $1,1,2,3", "语法错误", "mov3的第一自变量为数字变量。"},
        {"mov10 5", "语法错误", "mov10的第一自变量为数字变量。"},
        {"mov3 %4094,1,2,3", "错误", "变量编号指定在范围外。"},
        {"add ?1,1", "语法错误", "add的第一自变量为数字／文字变量。"},
        {"sub $1,1", "语法错误", "sub的第一自变量为数字变量。"},
        {"inc 1", "语法错误", "inc自变量为数字变量。"},
        {"dec $1", "语法错误", "dec自变量为数字变量。"},
        {"mul 1,1", "语法错误", "mul的第一自变量为数字变量。"},
        {"div 1,1", "语法错误", "div的第一自变量为数字变量。"},
        {"mod 1,1", "语法错误", "mod的第一自变量为数字变量。"},
        {"movl %1,1", "错误", "movl的第一自变量为?数字。"},
        {"dim %1", "错误", "Dim文的第一自变量为~数字。"},
        {"mov %4096,1", "错误", "变量编号指定在范围外。"},
        {"mov $4096,\"\"", "错误", "文字变量编号在范围外。"},
        {"mov %1 2", "语法错误", "应该有逗点的地方没有逗点。"},
        {"div %1,0", "０除法错误", "不能用０作除数。"},
        {"mod %1,0", "０除法错误", "不能用０作除数取余数。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_SCRIPT_ERROR(runStatements(c.text), c.title, c.message);
    }
    // 8189 bytes is the longest text that add may produce: one more is refused, exactly that many
    // pass.
    scriptSession().variables.strVariables[0] = std::string(8189, 'a');
    EXPECT_SCRIPT_ERROR(runStatements("add $0,\"x\""), "错误", "互加结果使文字过长。");
    scriptSession().variables.strVariables[0] = std::string(8188, 'a');
    runStatements("add $0,\"x\"");
    EXPECT_EQ(scriptSession().variables.strVariables[0].size(), 8189u);
}

TEST_F(ScriptTest, IntLimit) {
    num(5) = 3;
    runStatements("intlimit 3,0,100:mov %3,150");
    EXPECT_EQ(num(3), 100);
    runStatements("mov %3,-5");
    EXPECT_EQ(num(3), 0);
    // An upper bound of -1 turns the limit off, so -5 stays although it is below the lower bound
    // 0.
    runStatements("intlimit 3,0,-1:mov %3,-5");
    EXPECT_EQ(num(3), -5);
    // The number is an operand: %5 limits the variable numbered by the value of %5.
    runStatements("intlimit %5,10,20:mov %3,1");
    EXPECT_EQ(num(3), 10);
    // %5 keeps its 3, below the new lower bound of 10, since the limit went to %3.
    EXPECT_EQ(num(5), 3);
    EXPECT_SCRIPT_ERROR(runStatements("intlimit 4096,0,1"), "错误", "变量编号指定在范围外。");
    EXPECT_SCRIPT_ERROR(runStatements("intlimit -1,0,1"), "错误", "变量编号指定在范围外。");
}

// Compares clampVariables with a plain model of the limits over 2000 random steps; the fixed seed
// makes a failure repeatable. Limit and value usually land on different variables, so a new limit
// must also take hold on a variable not written in that step.
TEST_F(ScriptTest, ClampMatchesFullScan) {
    std::mt19937 random(7);
    int32_t lower[kVariableCount], upper[kVariableCount];
    std::fill(std::begin(lower), std::end(lower), -1);
    std::fill(std::begin(upper), std::end(upper), -1);
    for (int step = 0; step < 2000; ++step) {
        int32_t n = static_cast<int32_t>(random() % 64);
        int32_t lo = static_cast<int32_t>(random() % 200) - 100;
        int32_t hi = random() % 4 == 0 ? -1 : lo + static_cast<int32_t>(random() % 300) - 50;
        setIntLimit(n, lo, hi);
        lower[n] = lo, upper[n] = hi;
        int32_t m = static_cast<int32_t>(random() % 64);
        int32_t value = static_cast<int32_t>(random() % 1000) - 500;
        num(m) = value;
        clampVariables();
        for (int32_t k = 0; k < 64; ++k) {
            int32_t expected = k == m ? value : num(k);
            if (upper[k] != -1) {
                // The upper bound comes first, so the lower one wins when they cross: 0 with
                // bounds 10 and -30 becomes -30, then 10.
                if (expected > upper[k]) expected = upper[k];
                if (expected < lower[k]) expected = lower[k];
            }
            ASSERT_EQ(num(k), expected) << "variable " << k << " step " << step;
        }
    }
}

TEST_F(ScriptTest, Arrays) {
    runStatements("dim ?1[2][3]:mov ?1[2][3],7:mov ?1[0][1],%0+4\n"
                  "movl ?1[1],10,20,30,40:mov %5,?1[1][2]+?1[2][3]\n"
                  "dim ?%6[0]:mov ?0[0],-1");
    const ArrayEntry& a = scriptSession().variables.arrays[findArray(1)];
    // Sizes in dim are the highest index, so [2][3] makes 3 * 4 elements, and element [2][3] lies
    // at 2 * 4 + 3 = 11.
    EXPECT_EQ(a.elementCount, 12);
    EXPECT_EQ(a.dimensionCount, 2);
    EXPECT_EQ((std::vector<int32_t>(a.data.begin(), a.data.end())),
              (std::vector<int32_t>{0, 4, 0, 0, 10, 20, 30, 40, 0, 0, 0, 7}));
    EXPECT_EQ(num(5), 37);
    EXPECT_EQ(readArrayElement(ref(0, {0})), -1);

    struct Case {
        const char* text;
        const char* message;
    } cases[] = {
        {"mov ?1[3][0],7", "数组的添加字定义超过范围（第1次元 最大值2 指定值3）。"},
        {"mov ?1[0][-1],7", "数组的添加字定义超过范围（第2次元 最大值3 指定值-1）。"},
        {"mov ?1[0],7", "数组的添加字指定错误。"},
        {"mov ?1[0][0][0],7", "数组的添加字指定错误。"},
        {"mov ?9[0],7", "数组的添加字指定错误。"},
        {"movl ?1[0][0],1", "数组的添加字指定错误。"},
        {"mov ?1[0 ,7", "数组变量指定有错误。"},
        {"dim ?1[5]", "数组变量重复宣告。"},
        {"dim ?2", "数组变量指定有错误。"},
        {"dim ?2[-2]", "数组的大小指定错误。"},
        {"dim ?2[2147483647]", "数组的大小指定错误。"},
        {"dim ?2[65535][65535]", "数组的大小指定错误。"},
        {"dim ?2[1][1][1][1][1][1][1][1][1][1][1][1][1][1][1][1][1][1][1][1][1]", "数组的次元数超过20。"},
    };
    // The failed dim ?2 lines must leave no array 2 behind, since it is declared for real further
    // down. 65536 * 65536 would be 0 in 32 bits, so the size check must not rely on a wrapped
    // product.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_SCRIPT_ERROR(runStatements(c.text), "错误", c.message);
    }
    EXPECT_SCRIPT_ERROR(runStatements("movl ?1[1],1,2,3"), "语法错误", "应该有逗点的地方没有逗点。");
    EXPECT_SCRIPT_ERROR(readArrayElement(ref(9, {0})), "错误", "使用了未宣告的数组变量。");
    EXPECT_SCRIPT_ERROR(readArrayElement(ref(1, {0})), "错误", "数组的添加字指定错误。");

    runStatements("dim ?2[1][1][1][1][1][1][1][1][1][1][1][1][1][1][1][1][1][1][1][1]");
    EXPECT_EQ(scriptSession().variables.arrays[findArray(2)].elementCount, 1 << 20);
    std::string many;
    // Arrays 0, 1 and 2 exist already, so this brings the total to kMaxArrays - 1; ?5000 then
    // takes the last place.
    for (int i = 3; i < kMaxArrays - 1; ++i) many += "dim ?" + std::to_string(i) + "[0]\n";
    runStatements(many);
    EXPECT_EQ(scriptSession().variables.arrays.size(), static_cast<size_t>(kMaxArrays) - 1);
    runStatements("dim ?5000[0]");
    EXPECT_SCRIPT_ERROR(runStatements("dim ?5001[0]"), "错误", "数组变量超过4096个。");
}

TEST_F(ScriptTest, Aliases) {
    runStatements("numalias Big,1000:numalias mod,3:stralias Greet,\"hi\"+\"!\"\n"
                  "mov %0,big*2:mov $0,GREET:mov %1,mod*2 mod 4");
    EXPECT_EQ(num(0), 2000);
    EXPECT_EQ(scriptSession().variables.strVariables[0], "hi!");
    EXPECT_EQ(num(1), 2);   // "mod*" is the alias, "mod " the operator
    EXPECT_SCRIPT_ERROR(runStatements("mov %1,mod 2"), "错误", "算式有错误。");
    EXPECT_SCRIPT_ERROR(runStatements("numalias BIG,1"), "错误", "数字别名big重复定义了。");
    EXPECT_SCRIPT_ERROR(runStatements("stralias greet,\"\""), "错误", "文字别名greet重复定义了。");

    // Drops the aliases defined above, so that exactly kMaxAliases fit into each table.
    freshTestEngine();
    for (int i = 0; i < kMaxAliases; ++i) {
        const std::string digits = std::to_string(i);
        addNumAlias(std::string("n").append(digits), i);
        addStrAlias(std::string("s").append(digits), digits);
    }
    EXPECT_EQ(findNumAlias("n9999")->value, 9999);
    EXPECT_EQ(findStrAlias("s1234")->text, "1234");
    EXPECT_EQ(findNumAlias("s1"), nullptr);
    EXPECT_SCRIPT_ERROR(runStatements("numalias extra,1"), "错误", "数字别名过多。");
    EXPECT_SCRIPT_ERROR(runStatements("stralias extra,\"\""), "错误", "文字别名过多。");
}

TEST_F(ScriptTest, ClearLocalVariables) {
    scriptProcess().firstGlobalVariable = 300;
    num(299) = 1, num(300) = 2;
    scriptSession().variables.strVariables[0] = "x", scriptSession().variables.strVariables[300] = "y";
    // Clears numbers and texts numbered below firstGlobalVariable; 300 itself is already global.
    clearLocalVariables();
    EXPECT_EQ(num(299), 0);
    EXPECT_EQ(num(300), 2);
    EXPECT_EQ(scriptSession().variables.strVariables[0], "");
    EXPECT_EQ(scriptSession().variables.strVariables[300], "y");
}
