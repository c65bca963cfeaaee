"""Fixture generator and dumper for recorder disk images and backup folders."""
