/* tarnwick: how a converter writes a page's forms.  Beside strinput.h, for
 * hosts that want the forms of tarnwick 1.1 (before prompts, input formats,
 * lists that open at the chosen entry, image buttons sent as coordinates and
 * multiple lists as check boxes). */
#ifndef TARNWICK_FORMS_H
#define TARNWICK_FORMS_H

#include "strinput.h"

#ifdef __cplusplus
extern "C" {
#endif

/* plain == 1: the converter writes forms as tarnwick 1.1 did (the console
 * program's --plain-forms); any other value: as a handset user fills them
 * (the default of every converter, and of func and func_deck).  Applies to
 * the pages the converter converts from then on.  Returns 0, or 1 for a NULL
 * converter. */
int tarnwick_converter_set_plain_forms(tarnwick_converter *converter, int plain);

#ifdef __cplusplus
}
#endif

#endif
