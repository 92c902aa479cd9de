/*
 * Turns failures into prefixed lines on the error stream and into exit statuses. Commands call
 * CurrentException from a catch block; it sorts the exception by type and uses Describe for
 * platform codes.
 */
#include "ErrorReport.h"

#include "ExitStatus.h"
#include "ToolError.h"
#include "main/modApi_Err.h"
#include "platform/PlatformError.h"
#include "platform/machine/MachineErrors.h"
#include "platform/runtime/RuntimeError.h"

std::string ErrorReport::Describe(int32_t code) {
    std::string text;
    try {
        text = modApi_Err::ErrorDescription(code);
    } catch (...) {
        // No machine to read the message tables from (the machine file itself failed).
        text.clear();
    }
    // System texts may end in line breaks, which would split the report; Line adds its own.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    if (text.empty()) {
        text = "Error " + std::to_string(code);
    }
    return text;
}

void ErrorReport::Line(std::ostream& err, const std::string& text) {
    err << "stavrel-quota: " << text << '\n';
}

int ErrorReport::CurrentException(std::ostream& err, const std::string& context) {
    // "c:" as the context reads "c: <text>", not "c:: <text>".
    const std::string prefix = context.empty()         ? std::string()
                               : context.back() == ':' ? context + " "
                                                       : context + ": ";
    try {
        // Rethrows the exception being handled so the clauses below can sort it. Outside a catch
        // block this would end the program.
        throw;
    } catch (const ToolError& e) {
        // Printed without the prefix, as the message already names its subject, and the exception
        // carries its own status.
        Line(err, e.what());
        return e.exitStatus();
    } catch (const MachineFileError& e) {
        Line(err, e.what());
        return ExitStatus::kPlatformError;
    } catch (const JsonError& e) {
        Line(err, e.what());
        return ExitStatus::kPlatformError;
    } catch (const PlatformError& e) {
        Line(err, prefix + Describe(e.code()));
        return ExitStatus::kPlatformError;
    } catch (const RuntimeError& e) {
        Line(err, prefix + e.what());
        return ExitStatus::kPlatformError;
    }
}
