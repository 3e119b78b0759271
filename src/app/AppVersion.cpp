/*
 * Joins the translated "Software Version" label to the program's version text.
 */
#include "AppVersion.h"

#include "ProgramVersion.h"
#include "lang.h"

QString VersionLine() {
    return lang::tr("Software Version") + QLatin1String(": ") + GetProgVer(true);
}
