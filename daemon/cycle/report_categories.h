// SPDX-License-Identifier: MIT
// The dispatch table: the rows every report category exports from its own
// header (reports/category_row.h), in document order, with the checks that
// hold them together. A new category is its source and header under reports/
// with the row, its schema, and its name in the list here.
#ifndef TELVAR_REPORT_CATEGORIES_H
#define TELVAR_REPORT_CATEGORIES_H

#include <cstddef>

#include "cycle/report_groups.h"

namespace telvar {

extern const ReportCategory kReportCategories[];
extern const std::size_t kReportCategoryCount;

// Marks the first report of every category with a policy entry as pending.
void mark_first_reports_pending();

}  // namespace telvar

#endif
