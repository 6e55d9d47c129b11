// The glue between the grammar's actions and the converters: attribute
// arrays, the end of each content item and of the document, and the tags
// that also switch the current output or write fixed fragments.
#ifndef TARNWICK_DISPATCH_H
#define TARNWICK_DISPATCH_H

#include "conversion.h"

namespace tarnwick {

// The value of an attribute written without one, and of an empty quoted
// value: one shared empty string that is never written to.
extern char *const novalue;

// Token texts, attribute values and attribute arrays live in the
// conversion's memory and are released when it ends.  Tags never nest, so
// one array serves every tag in turn.
char **attr_alloc(conversion &cv);
// Stores value in slot; a repeated attribute replaces the earlier value.
char **attr_set(char **attr, int slot, char *value);
// A content item is converted: with no lookahead read, its token texts go.
void end_of_item(conversion &cv, int no_lookahead);
// The end of the document: frame, write, release the deck chain.
void end_of_document(conversion &cv);

int start_SELECT(conversion &cv, char *stago, char *elemname, char **attr, char *tagc);
int end_SELECT(conversion &cv, char *stago, char *elemname, char **attr, char *tagc);
int start_TEXTAREA(conversion &cv, char *stago, char *elemname, char **attr, char *tagc);
int end_TEXTAREA(conversion &cv, char *stago, char *elemname, char **attr, char *tagc);
int start_TITLE(conversion &cv, char *stago, char *elemname, char **attr, char *tagc);
int end_TITLE(conversion &cv, char *stago, char *elemname, char **attr, char *tagc);
int start_OPTION(conversion &cv, char *stago, char *elemname, char **attr, char *tagc);
int start_DT(conversion &cv, char *stago, char *elemname, char **attr, char *tagc);
int start_DD(conversion &cv, char *stago, char *elemname, char **attr, char *tagc);

}  // namespace tarnwick

#endif
