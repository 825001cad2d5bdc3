// The identifiers of the control's resources, shared by the resource
// script and the code. Each kind of resource has its own numbers.
#pragma once

// Strings: the control's and the property page's type names, the page's
// caption.
#define IDS_TARVOX_TYPE_NAME 1
#define IDS_TARVOX_PROPPAGE_TYPE_NAME 2
#define IDS_TARVOX_PROPPAGE_CAPTION 200

// The toolbox bitmap and the icon of the About box.
#define IDB_TARVOX_TOOLBOX 1
#define IDI_TARVOX_ABOUT 1

// Dialogs: the About box and the property page.
#define IDD_ABOUTBOX_TARVOX 1
#define IDD_PROPPAGE_TARVOX 200

// The controls of the dialogs.
#define IDC_ABOUT_ICON 100
#define IDC_ABOUT_LINE 101
#define IDC_PROPPAGE_TEXT 201
