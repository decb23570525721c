#pragma once

namespace VL::Detail
{

enum class ContractKind
{
    kInput,
    kOutput
};

// Reports a broken contract through the platform: the dialog hook with the
// condition text, file (written "Src/..." without extension) and line, a
// debugger break when asked for and one is attached, then the error with the
// input or output contract message. Returns if the error hook returns; with
// no hook installed the error raises Basalt::ContractViolation, which names
// the condition, file, line and function (when given) after the message.
void ReportContractViolation(ContractKind inKind, const char* inCondition, const char* inFile, int inLine,
                             const char* inFunction = nullptr);

// Reports a failed debug assertion through the assert dialog hook.
void ReportAssertion(const char* inExpression, const char* inMessage, const char* inFile, int inLine,
                     const char* inFunction);
// The same with the site's own flag for not showing the assertion again.
void ReportAssertion(bool& ioIgnoreAgain, const char* inExpression, const char* inMessage, const char* inFile,
                     int inLine, const char* inFunction);

} // namespace VL::Detail

// Checks a precondition; the condition text is the expression as written, so
// write it as it should be reported. File and line are those the report cites.
#define VL_REQUIRE(inCondition, inFile, inLine)                                                              \
    do                                                                                                       \
    {                                                                                                        \
        if (!(inCondition))                                                                                  \
        {                                                                                                    \
            ::VL::Detail::ReportContractViolation(::VL::Detail::ContractKind::kInput, #inCondition, inFile,  \
                                                  inLine, __func__);                                         \
        }                                                                                                    \
    } while (false)

#define VL_ENSURE(inCondition, inFile, inLine)                                                               \
    do                                                                                                       \
    {                                                                                                        \
        if (!(inCondition))                                                                                  \
        {                                                                                                    \
            ::VL::Detail::ReportContractViolation(::VL::Detail::ContractKind::kOutput, #inCondition, inFile, \
                                                  inLine, __func__);                                         \
        }                                                                                                    \
    } while (false)

// Debug-only assertion with a message, reported through the assert hook.
#ifndef NDEBUG
#define VL_ASSERT_MSG(inCondition, inMessage)                                                                \
    do                                                                                                       \
    {                                                                                                        \
        if (!(inCondition))                                                                                  \
        {                                                                                                    \
            ::VL::Detail::ReportAssertion(#inCondition, inMessage, __FILE__, __LINE__, __func__);            \
        }                                                                                                    \
    } while (false)
// The same, citing the file (written "Src/...") and function as reports name
// them, with a flag per site for not showing it again.
#define VL_ASSERT_MSG_AT(inCondition, inMessage, inFile, inFunction)                                         \
    do                                                                                                       \
    {                                                                                                        \
        static bool vlIgnoreAgain = false;                                                                   \
        if (!vlIgnoreAgain && !(inCondition))                                                                \
        {                                                                                                    \
            ::VL::Detail::ReportAssertion(vlIgnoreAgain, #inCondition, inMessage, inFile, __LINE__,          \
                                          inFunction);                                                       \
        }                                                                                                    \
    } while (false)
#else
#define VL_ASSERT_MSG(inCondition, inMessage)                                                                \
    do                                                                                                       \
    {                                                                                                        \
    } while (false)
#define VL_ASSERT_MSG_AT(inCondition, inMessage, inFile, inFunction)                                         \
    do                                                                                                       \
    {                                                                                                        \
    } while (false)
#endif
