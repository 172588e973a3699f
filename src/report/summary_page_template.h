// The summary page's template (src/report/summary_page.mustache, a mustache
// template: its markup and its prose), compiled into the program.
#ifndef MOVRA_REPORT_SUMMARY_PAGE_TEMPLATE_H_
#define MOVRA_REPORT_SUMMARY_PAGE_TEMPLATE_H_

namespace movra {

// Returns the text of the template, NUL-terminated.
const char* summary_page_template();

}  // namespace movra

#endif  // MOVRA_REPORT_SUMMARY_PAGE_TEMPLATE_H_
