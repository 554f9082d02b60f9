#include "trailing/trailing_cases.h"

#include "shell/index_info.h"

QString trailingCaseName(int leg, int caseNumber) {
    return QString("%1_C%2Tr").arg(indexInfo(leg).name).arg(caseNumber);
}

// The trailing cycles arrive with their own subsystems; until then a started case does nothing.
void startTrailingCase(int, int) {}
