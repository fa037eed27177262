"""The release and its verification: one package shared by scripts/release
and scripts/verify-release, a module per concern."""
