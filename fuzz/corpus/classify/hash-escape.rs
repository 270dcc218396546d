let s = r"
# not hidden
##
#
";
