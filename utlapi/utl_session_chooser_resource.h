/* The "Choose a Session" dialog's resource and control ids: read by the
   resource compiler as well as by the dialog's code, so plain defines. */
#ifndef UTLAPI_UTL_SESSION_CHOOSER_RESOURCE_H
#define UTLAPI_UTL_SESSION_CHOOSER_RESOURCE_H

#define UTL_CHOOSER_DIALOG 101
#define UTL_CHOOSER_LIST 1000

#endif
