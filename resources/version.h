// The texts of the version block.
#define BRISOLT_VERSION_NUMBERS 1, 0, 0, 43
#define BRISOLT_VERSION_TEXT    "1.00.0043"
#define BRISOLT_COMPANY_NAME    "Brisolt Project"
#define BRISOLT_PRODUCT_NAME    "Brisolt4"
