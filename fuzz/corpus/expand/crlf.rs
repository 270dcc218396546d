a //
  b
 c