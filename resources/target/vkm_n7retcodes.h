/* Result codes shared by the application and the ORVSIM firmware services. */
#ifndef VKM_N7RETCODES_H
#define VKM_N7RETCODES_H

#define VKM_OK              0
#define VKM_ERR_GENERIC    -1
#define VKM_ERR_PARAM      -2
#define VKM_ERR_RANGE      -3
#define VKM_ERR_NOT_READY  -4
#define VKM_ERR_TIMEOUT    -5

#endif
