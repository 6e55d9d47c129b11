// Ordered and unordered lists: a stack of the open lists, so that nested
// lists number their items independently.
#ifndef TARNWICK_LIST_H
#define TARNWICK_LIST_H

#include "conversion.h"

namespace tarnwick {

enum list_type { enum_OL = 0, enum_UL = 1 };

int convert_OL(conversion &cv, char *stago, char *elemname, char **attr, char *tagc);
int convert_OL_(conversion &cv, char *stago, char *elemname, char **attr, char *tagc);
int convert_UL(conversion &cv, char *stago, char *elemname, char **attr, char *tagc);
int convert_UL_(conversion &cv, char *stago, char *elemname, char **attr, char *tagc);
int convert_LI(conversion &cv, char *stago, char *elemname, char **attr, char *tagc);
// Closes every open list.
void clear_list_stack(conversion &cv);

}  // namespace tarnwick

#endif
