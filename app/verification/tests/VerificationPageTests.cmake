# Tests of the verification page and its question dialogs.
