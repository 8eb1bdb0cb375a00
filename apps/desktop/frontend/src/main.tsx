import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { MainLayout } from './shell/MainLayout';
import './styles.css';

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <MainLayout />
  </StrictMode>,
);
