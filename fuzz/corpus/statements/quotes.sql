-- c
# d
SELECT "x\"y";
SELECT `a;b`